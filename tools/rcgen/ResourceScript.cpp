/*
 * Builds the text of a Windows resource script and the bytes of an icon file, both in strings of
 * the caller. WriteResourceScript goes from the dialogs to the icon, the pictures, the version
 * block and the manifest; it puts the names of files into the script and does not open them.
 * WriteIconFile works on its own and gets the PNG contents themselves. When either returns false,
 * problem has the reason and the output string is left partly written.
 */
#include "tools/rcgen/ResourceScript.h"

#include "platform/os/WideText.h"

#include <charconv>
#include <cstdint>

namespace fernwick {
namespace {

// A text in the script's quotes: a quote is written twice and a backslash escaped;
// the script is UTF-8 (its code page says so).
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // For example, a "b" \c becomes "a ""b"" \\c" with the outer quotes. The bytes of a
        // multi-byte UTF-8 character are 0x80 or above, so going byte by byte cannot mistake one
        // for a quote or backslash.
        if (c == '"') {
            quoted += "\"\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string Quoted(const WideString& text) {
    return Quoted(Utf8FromWide(text));
}

// Builds one CONTROL line: text, id, window class, style, then left, top, width and height. A new
// kind needs a case in the switch, or its class and style stay empty.
std::string ControlStatement(const ui::ControlTemplate& control) {
    std::string windowClass;
    std::string style;
    switch (control.kind) {
    case ui::ControlKind::Static:
        windowClass = "Static";
        style = (control.style & ui::kStyleRightAligned) ? "SS_RIGHT" : "SS_LEFT";
        style += " | SS_NOPREFIX";
        break;
    case ui::ControlKind::PushButton:
        windowClass = "Button";
        style = "BS_PUSHBUTTON";
        break;
    case ui::ControlKind::RadioButton:
        windowClass = "Button";
        style = (control.style & ui::kStyleAutoRadio) ? "BS_AUTORADIOBUTTON" : "BS_RADIOBUTTON";
        break;
    case ui::ControlKind::ComboBox:
        windowClass = "ComboBox";
        style = (control.style & ui::kStyleDropDownList) ? "CBS_DROPDOWNLIST" : "CBS_DROPDOWN";
        break;
    case ui::ControlKind::ProgressBar:
        windowClass = "msctls_progress32";
        // The 0 gives the " | " parts added later something to stand behind.
        style = (control.style & ui::kStyleSmooth) ? "PBS_SMOOTH" : "0";
        break;
    }
    // The low style bits have a different meaning for each window class, so BS_MULTILINE is kept
    // to the buttons.
    if ((control.style & ui::kStyleMultiline) && (control.kind == ui::ControlKind::PushButton ||
                                                  control.kind == ui::ControlKind::RadioButton)) {
        style += " | BS_MULTILINE";
    }
    const std::pair<std::uint32_t, const char*> windowStyles[] = {
        {ui::kStyleTabStop, "WS_TABSTOP"},
        {ui::kStyleGroup, "WS_GROUP"},
        {ui::kStyleDisabled, "WS_DISABLED"},
        {ui::kStyleVerticalScroll, "WS_VSCROLL"},
    };
    for (const auto& [word, name] : windowStyles) {
        if (control.style & word) {
            style += std::string(" | ") + name;
        }
    }
    // Every control statement is a visible child unless told otherwise.
    if (!(control.style & ui::kStyleVisible)) {
        style += " | NOT WS_VISIBLE";
    }
    const ui::Rect& r = control.rect;
    return "    CONTROL " + Quoted(control.text) + ", " + std::to_string(control.id) + ", " +
           Quoted(windowClass) + ", " + style + ", " + std::to_string(r.left) + ", " +
           std::to_string(r.top) + ", " + std::to_string(r.Width()) + ", " +
           std::to_string(r.Height()) + "\n";
}

// The id of a picture file "bitmap-ID.png" or "bitmap-ID@2x.png", and whether it is
// the large drawing; false when the name is not of that form.
bool PictureId(const std::string& path, int& id, bool& large) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::string prefix = "bitmap-";
    if (name.rfind(prefix, 0) != 0) {
        return false;
    }
    const char* first = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    const auto [next, error] = std::from_chars(first, end, id);
    // Resource ids are 16 bits wide. The test for id <= 0 also catches a minus sign, which
    // from_chars accepts. After a refusal id may already be changed.
    if (error != std::errc() || next == first || id <= 0 || id > 0xFFFF) {
        return false;
    }
    const std::string rest(next, end);
    large = rest == "@2x.png";
    return large || rest == ".png";
}

// Low byte first, as the icon format wants whatever the machine's own order; bits above the lowest
// 16 are dropped.
void PutWord(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutDword(std::string& out, std::uint32_t value) {
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

// PNG stores its numbers high byte first. The cast to unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the others. The caller must make sure that at + 3 is inside bytes.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// FILEVERSION takes up to four numbers with commas, so version must be three numbers with dots:
// 1.2.3 becomes 1,2,3,0. The string values keep the dotted form.
std::string VersionStatement(const std::string& version, const std::string& product,
                             const std::string& description) {
    std::string numbers = version;
    for (char& c : numbers) {
        c = c == '.' ? ',' : c;
    }
    numbers += ",0";
    std::string block;
    block += "1 VERSIONINFO\n";
    block += "FILEVERSION " + numbers + "\n";
    block += "PRODUCTVERSION " + numbers + "\n";
    block += "FILEOS VOS_NT_WINDOWS32\n";
    block += "FILETYPE VFT_APP\n";
    block += "BEGIN\n";
    // The block's name is the language 0x0409 and the code page 0x04B0, which is 1200, in hex; it
    // must match the Translation value below.
    block += "    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"040904B0\"\n        BEGIN\n";
    block += "            VALUE \"ProductName\", " + Quoted(product) + "\n";
    block += "            VALUE \"FileDescription\", " + Quoted(description) + "\n";
    block += "            VALUE \"FileVersion\", " + Quoted(version) + "\n";
    block += "            VALUE \"ProductVersion\", " + Quoted(version) + "\n";
    block += "        END\n    END\n";
    block += "    BLOCK \"VarFileInfo\"\n    BEGIN\n        VALUE \"Translation\", 0x409, 1200\n"
             "    END\n";
    block += "END\n";
    return block;
}

} // namespace

std::string DialogStatement(const ui::DialogTemplate& dialog) {
    const ui::Rect& r = dialog.rect;
    std::string statement = std::to_string(dialog.id) + " DIALOGEX " + std::to_string(r.left) +
                            ", " + std::to_string(r.top) + ", " + std::to_string(r.Width()) + ", " +
                            std::to_string(r.Height()) + "\n";
    statement += "STYLE DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE\n";
    statement += "EXSTYLE WS_EX_APPWINDOW\n";
    statement += "CAPTION " + Quoted(dialog.caption) + "\n";
    statement += "FONT " + std::to_string(dialog.fontPoints) + ", " + Quoted(dialog.fontFace) +
                 ", 400, 0, 0x1\n";
    statement += "BEGIN\n";
    for (const ui::ControlTemplate& control : dialog.controls) {
        statement += ControlStatement(control);
    }
    statement += "END\n";
    return statement;
}

bool WriteResourceScript(const ResourceScriptInput& input, std::string& script,
                         std::string& problem) {
    // The code page line must come before the UTF-8 texts, and the two headers define the style
    // names the statements use.
    script = "// The wizard's resources for Windows, written by fernwick-rcgen from the\n"
             "// templates, pictures, icon and manifest of resources/. Not to be edited.\n"
             "#pragma code_page(65001)\n"
             "#include <windows.h>\n"
             "#include <commctrl.h>\n\n";
    for (const ui::DialogTemplate& dialog : input.dialogs) {
        script += DialogStatement(dialog) + "\n";
    }
    script += std::to_string(input.iconGroupId) + " ICON " + Quoted(input.iconFile) + "\n\n";
    for (const std::string& picture : input.pictures) {
        int id = 0;
        bool large = false;
        if (!PictureId(picture, id, large)) {
            problem = picture + ": not a picture named bitmap-ID.png or bitmap-ID@2x.png";
            return false;
        }
        // The two drawings of a picture can share an id because resources are told apart by type
        // as well as id.
        script += std::to_string(id) + (large ? " PNG2X " : " PNG ") + Quoted(picture) + "\n";
    }
    script += "\n" + VersionStatement(input.version, input.productName, input.description);
    // 24 is the resource type RT_MANIFEST, and id 1 is the one Windows looks for in a program.
    script += "\n1 24 " + Quoted(input.manifestFile) + "\n";
    return true;
}

// An icon file is a 6-byte header, one 16-byte entry for each image, and then the images. An empty
// list yields just the header and true.
bool WriteIconFile(const std::vector<std::string>& pngContents, std::string& icon,
                   std::string& problem) {
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    icon.clear();
    PutWord(icon, 0); // reserved
    PutWord(icon, 1); // an icon
    PutWord(icon, static_cast<std::uint32_t>(pngContents.size()));
    // With two images the first starts at 6 + 32 = 38; if it has 1000 bytes, the second starts at
    // 1038.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngContents.size());
    for (std::size_t i = 0; i < pngContents.size(); ++i) {
        const std::string& png = pngContents[i];
        // 24 bytes reach to the end of the height: 8 of signature, 4 of length, 4 of IHDR, then
        // the width at 16 and the height at 20.
        if (png.size() < 24 || png.compare(0, 8, kSignature) != 0 ||
            png.compare(12, 4, "IHDR") != 0) {
            problem = "image " + std::to_string(i + 1) + " is not a PNG file";
            return false;
        }
        const std::uint32_t width = BigEndian32(png, 16);
        const std::uint32_t height = BigEndian32(png, 20);
        if (width != height || width == 0 || width > 256) {
            problem = "image " + std::to_string(i + 1) + " is " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels, not square of 1 to 256";
            return false;
        }
        // Width and height have one byte each, so 256 is written as 0.
        icon += static_cast<char>(width == 256 ? 0 : width);
        icon += static_cast<char>(height == 256 ? 0 : height);
        icon += '\0'; // no palette
        icon += '\0';
        PutWord(icon, 1);  // planes
        PutWord(icon, 32); // bits per pixel
        PutDword(icon, static_cast<std::uint32_t>(png.size()));
        PutDword(icon, offset);
        offset += static_cast<std::uint32_t>(png.size());
    }
    // The same order as the entries above, whose offsets count on it.
    for (const std::string& png : pngContents) {
        icon += png;
    }
    return true;
}

} // namespace fernwick
