// fernwick-rcgen: writes the resource script of the wizard's Windows build.
//
//   fernwick-rcgen SCRIPT.rc --icon-file ICON.ico --icon-group ID --manifest FILE
//                  --version X.Y.Z --product NAME --description TEXT
//                  [--dialog FILE.dialog]... [--picture FILE.png]... [--icon-image FILE.png]...
//
// The dialog templates are read from their text form and written as DIALOGEX
// statements; the icon images (square PNG files) become one icon file beside the
// script; the pictures go in as PNG resources under their ids.

#include "tools/rcgen/ResourceScript.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written whole or not at all: a half-written script would be compiled as it is.
bool WriteFile(const std::string& path, const std::string& contents) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out.flush()) {
            std::remove(part.c_str());
            return false;
        }
    }
    std::remove(path.c_str());
    return std::rename(part.c_str(), path.c_str()) == 0;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "fernwick-rcgen: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace fernwick;
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                return Fail("option " + argument + " needs a value");
            }
            options[argument].push_back(argv[++i]);
        } else {
            positional.push_back(argument);
        }
    }
    const auto one = [&](const char* name) {
        const auto found = options.find(name);
        return found == options.end() || found->second.empty() ? std::string()
                                                               : found->second.back();
    };
    if (positional.size() != 1 || one("--icon-file").empty() || one("--icon-group").empty() ||
        one("--manifest").empty() || one("--version").empty()) {
        return Fail("usage: fernwick-rcgen SCRIPT.rc --icon-file ICON.ico --icon-group ID "
                    "--manifest FILE --version X.Y.Z [--product NAME] [--description TEXT] "
                    "[--dialog FILE]... [--picture FILE]... [--icon-image FILE]...");
    }

    ResourceScriptInput input;
    input.iconFile = one("--icon-file");
    input.iconGroupId = std::atoi(one("--icon-group").c_str());
    input.manifestFile = one("--manifest");
    input.version = one("--version");
    input.productName = one("--product");
    input.description = one("--description");
    input.pictures = options["--picture"];
    for (const std::string& path : options["--dialog"]) {
        std::string text;
        std::string problem;
        if (!ReadFile(path, text)) {
            return Fail("cannot read " + path);
        }
        auto dialog = ui::ParseDialogTemplate(text, &problem);
        if (!dialog) {
            return Fail(path + ": " + problem);
        }
        input.dialogs.push_back(std::move(*dialog));
    }
    std::vector<std::string> images;
    for (const std::string& path : options["--icon-image"]) {
        std::string png;
        if (!ReadFile(path, png)) {
            return Fail("cannot read " + path);
        }
        images.push_back(std::move(png));
    }

    std::string icon;
    std::string script;
    std::string problem;
    if (!WriteIconFile(images, icon, problem)) {
        return Fail("the icon: " + problem);
    }
    if (!WriteResourceScript(input, script, problem)) {
        return Fail(problem);
    }
    if (!WriteFile(input.iconFile, icon)) {
        return Fail("cannot write " + input.iconFile);
    }
    if (!WriteFile(positional[0], script)) {
        return Fail("cannot write " + positional[0]);
    }
    return 0;
}
