/*
 * Holds the table of the tool's commands and the functions that look up, explain and run an entry.
 * A command name goes to FindCommand, which gives a pointer into the table or null; the caller
 * hands that entry to PrintHelp or RunCommand. RunCommand parses the arguments by the entry's own
 * option lists, answers a request for help from the entry's texts, and otherwise passes the parsed
 * arguments to the entry's function. The table is built once and does not change afterwards, so
 * pointers and references into it can be kept while the program runs.
 */
#include "tools/fernwick-tool/Commands.h"

namespace fernwick::tool {

// Gives the one shared table by reference, in the order in which its rows are written. Code that
// walks it sees that order, so moving a row also moves the command wherever the table is listed.
// The elements must not be copied around for identity checks: FindCommand returns addresses inside
// this very vector.
const std::vector<CommandDescription>& Commands() {
    // Built on the first call, which the language makes happen once even with several threads.
    // Each row names its fields in the order of the struct's declaration, as designated
    // initializers require in C++; swapping .flags and .run would not compile. Fields left out
    // take the struct's defaults: no flags, no options with a value, talksToMachines false. A row
    // without .run would still compile but leave a null function pointer, which RunCommand calls
    // without a test, so each row sets it.
    static const std::vector<CommandDescription> commands = {
        {.name = "sign-config",
         .summary = "write or replace the signature line of a config.ini",
         .usage = "fernwick-tool sign-config FILE",
         .description = "Writes or replaces the signature line of a config.ini with this build's\n"
                        "signing text. The signed file must stay within 511 bytes. The file is\n"
                        "replaced whole: the new text is written under a temporary name, flushed\n"
                        "and renamed over it, so a failure leaves the original untouched.",
         .run = SignConfig},
        {.name = "package-info",
         .summary = "check an update package the way the wizard's start-up does",
         .usage = "fernwick-tool package-info [DIR] [--json]",
         .description =
             "Checks an update package the way the wizard's start-up does: loads DIR/config.ini\n"
             "(default DIR: the working directory), checks its signature, opens both load files\n"
             "it names (relative to DIR) and checks every section's CRC. Prints whether the\n"
             "wizard would start or show the damaged-package message, and why, and warns about\n"
             "what the configuration's reader silently ignores. --json prints one object; what\n"
             "is not known is null, and a refused package has an \"error\". A folder name that\n"
             "is not UTF-8 is also given as it was in \"folderEscaped\" (bytes as \\xNN).",
         .flags = {"--json"},
         .run = PackageInfo},
        {.name = "info",
         .summary = "show a load file's sections and identification values",
         .usage = "fernwick-tool info LOADFILE [--json]",
         .description =
             "Shows a load file's format, its sections (offset, length, CRC and whether\n"
             "the bytes give that CRC) and its identification values. Exits with 1 when\n"
             "the file would be refused. --json prints one object; unknown values are\n"
             "null, and a refused file has an \"error\". A path that is not UTF-8 is also\n"
             "given as it was in \"pathEscaped\" (bytes as \\xNN).",
         .flags = {"--json"},
         .run = Info},
        {.name = "demo-package",
         .summary = "write a demo update package",
         .usage = "fernwick-tool demo-package DIR [--product CODE]",
         .description =
             "Writes a demo update package into DIR: a signed config.ini for the product\n"
             "CODE (default K61), a main load file main.ldf (about 12 MB, every section)\n"
             "and a boot update load file bootupdate.ldf. The same command always writes\n"
             "the same bytes. Each file is written whole under a temporary name and then\n"
             "renamed; config.ini comes last, so a folder that has one is complete.",
         .valueOptions = {"--product"},
         .run = DemoPackageCommand},
        {.name = "make-stick",
         .summary = "write a stick file from load files",
         .usage = "fernwick-tool make-stick --main FILE [--boot FILE] [--user-disk] OUT",
         .description =
             "Writes the stick file OUT the way the wizard's stick route does: the main load\n"
             "file's co-processor, auxiliary, application, system disk and TCT sections (and\n"
             "the user disk with --user-disk), compressed, with the boot version of the boot\n"
             "update load file in the header (0 without --boot). The file is made new\n"
             "under a partial name of the run's own (OUT.<random digits>.part), flushed,\n"
             "read back and checked, and only then renamed to OUT; the run fails unless OUT\n"
             "is then the file it wrote. An interrupted or failed run removes its partial\n"
             "file; partial files that are not its own (another run's, a download) are\n"
             "left alone. What OUT's folder already holds is not trusted: nothing in it is\n"
             "followed or opened, a link at OUT is replaced, and a folder named OUT is\n"
             "refused. An OUT that is one of the load files is refused.\n"
             "When another Fernwick program holds the task lock for 2 s (stopped or hung),\n"
             "the command refuses before writing anything.",
         .flags = {"--user-disk"},
         .valueOptions = {"--main", "--boot"},
         .run = MakeStick},
        {.name = "unpack-stick",
         .summary = "check a stick file and write out its sections",
         .usage = "fernwick-tool unpack-stick FILE [OUTDIR]",
         .description =
             "Decodes a stick file, checks its header and every section's CRC-16, and\n"
             "prints one line per header entry. With OUTDIR (created when missing), each\n"
             "contained section is written to OUTDIR/section-N.bin, N being its section\n"
             "index, once the whole file checked out; nothing is written otherwise. Exits\n"
             "with 1 on any mismatch or damage.",
         .run = UnpackStick},
        {.name = "scan",
         .summary = "list the machines in firmware update mode",
         .usage = "fernwick-tool scan [--pid TEXT] [--emulator DIR] [--json]",
         .description =
             "Connects to the machines in firmware update mode the way the wizard's machine\n"
             "check does, prints what each reports, and disconnects. --pid is the USB\n"
             "product id text, pid_ and four hexadecimal digits (default: that of config.ini\n"
             "in the working directory); --emulator DIR uses the emulated machines of\n"
             "fernwick-sim in DIR. --json prints one object; what a machine did not tell is null.",
         .flags = {"--json"},
         .valueOptions = {"--pid", "--emulator"},
         .talksToMachines = true,
         .run = Scan},
        {.name = "update",
         .summary = "update the connected machines over the cable",
         .usage =
             "fernwick-tool update --main FILE [--boot FILE] [--user-disk]\n"
             "                            [--version W0.W1.W2.W3] [--pid TEXT] [--emulator DIR]\n"
             "                            [--json]",
         .description =
             "Updates every connected machine over the cable: the boot update from --boot\n"
             "when given, the version words when given (four numbers 0 to 65535), the\n"
             "sections of --main (the user disk with --user-disk), and the activation. --pid\n"
             "and --emulator as for scan. A machine that fails leaves the update and the\n"
             "others go on; at the end a line per machine gives its own result and, for one\n"
             "that failed, where it stopped. --json prints that as one object instead (the\n"
             "steps then go to standard error). A run that reached the machines exits with\n"
             "the update's result code instead of 1: 0 only when every machine was updated,\n"
             "otherwise the code of the first failure.",
         .flags = {"--user-disk", "--json"},
         .valueOptions = {"--main", "--boot", "--version", "--pid", "--emulator"},
         .talksToMachines = true,
         .run = Update},
        {.name = "check",
         .summary = "run the wizard's machine check in a package folder",
         .usage = "fernwick-tool check [--emulator DIR] [--pid TEXT] [--json]",
         .description =
             "Runs the wizard's machine check in the package folder that is the working\n"
             "directory: checks the package as the wizard's start-up does, waits up to a\n"
             "minute for machines in firmware update mode, decides what the wizard would\n"
             "show (and, as the wizard does, may write configured version words into the\n"
             "machines, writing the old ones back when the check fails), and prints the\n"
             "outcome. --pid is the USB product id text (default: that of config.ini);\n"
             "--emulator DIR uses the emulated machines of fernwick-sim in DIR. --json prints\n"
             "one object: outcomePage (9, 10, 11, 12 or 19), bootUpdateNeeded,\n"
             "newMachineVersion, connected, machines, personalFilesRemovalRequired.\n"
             "Exits with 0 when the check ran, whatever its outcome.",
         .flags = {"--json"},
         .valueOptions = {"--pid", "--emulator"},
         .talksToMachines = true,
         .run = Check},
        {.name = "history",
         .summary = "show what was written into which machine and onto which stick",
         .usage = "fernwick-tool history [--json] [--since DATE] [--machine TEXT]",
         .description =
             "Shows the update history, newest first: one line per machine updated over the\n"
             "cable and per stick file prepared (by the wizard, production mode and this\n"
             "tool), or the entries as a JSON array with --json. --since shows what started\n"
             "at or after DATE (UTC, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]); --machine only the\n"
             "machines whose device path contains TEXT (any case). The history is\n"
             "$XDG_STATE_HOME/fernwick/history.jsonl (default ~/.local/state/fernwick/);\n"
             "lines it cannot read are skipped and counted on stderr.",
         .flags = {"--json"},
         .valueOptions = {"--since", "--machine"},
         .run = History},
    };
    return commands;
}

// Searches the table from the top and compares whole names, case included: "scan" finds its row,
// while "Scan" and "sca" find none. Names therefore have to be unique, since a second row with the
// same name would never be reached. The caller has to test for null before it uses the result.
const CommandDescription* FindCommand(const std::string& name) {
    for (const CommandDescription& command : Commands()) {
        // A std::string compared with a C string compares the characters, not the pointers.
        if (name == command.name) {
            // The address stays valid after the loop because the loop variable is a reference to
            // the table's element and not a copy.
            return &command;
        }
    }
    return nullptr;
}

// Passes only the texts and the talksToMachines mark on; the option lists are not consulted. An
// option added to a row's lists therefore has to be written into its usage and description by
// hand, or the help will not show it.
void PrintHelp(const CommandDescription& command) {
    PrintCommandHelp(command.usage, command.description, command.talksToMachines);
}

// The steps have a fixed order: parse, then help, then run. An error in parsing ends the call
// before the command's function is reached, and so does a request for help. What the command's
// function returns is passed through unchanged, which lets update hand its own result codes to the
// caller.
int RunCommand(const CommandDescription& command, const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    // The two lists decide what this command accepts: flags stand alone, as --json does, while
    // valueOptions take a text, as in --pid TEXT. Results land in parsed, and on failure exitCode
    // holds the code to return. An option that a command's function looks for but its row does not
    // list is not announced to the parser, so the row and the function have to change together.
    if (!ParseArguments(command.name, arguments, command.flags, command.valueOptions, parsed,
                        exitCode)) {
        return exitCode;
    }
    // Comes before the command's function, so its own demands are not yet applied: "update --help"
    // prints the help although --main is missing, because Update tests for --main only once it
    // runs.
    if (parsed.help) {
        PrintHelp(command);
        return 0;
    }
    // Handed over as a non-const reference because the functions look options up with
    // parsed.values[...], which a const map does not allow. They ask count() first where an option
    // may be absent, as indexing a map would add an empty entry for it.
    return command.run(parsed);
}

} // namespace fernwick::tool
