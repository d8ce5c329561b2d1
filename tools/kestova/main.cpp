// kestova: ZIP archives and gzip files from the command line. This file
// only reads the arguments; each command lives in a file of its own.

#include <CLI/CLI.hpp>

#include "commands.h"
#include "exit_codes.h"
#include "version_text.h"

namespace {

using namespace kestova;

// CLI11 keeps references to the option fields and writes to them during parse, so the struct
// passed in must outlive the parsing. The same holds for the other add functions.
void addZip(CLI::App& app, ZipOptions& options)
{
    CLI::App* zip =
        app.add_subcommand("zip", "Archive files and folders into OUT.zip (replaced unless --append)");
    // Positional arguments are filled in the order they are added: "zip out.zip a b" puts out.zip
    // in archive, then a and b in paths. Swapping the two calls would change the command line.
    zip->add_option("archive", options.archive, "The archive to write; - for standard output")->required();
    zip->add_option("paths", options.paths,
                    "Files and folders; entries are named from the folder that holds each one")
        ->required();
    zip->add_flag("-a,--append", options.append,
                  "Add to an existing archive instead of replacing it (waiting while another "
                  "appender holds it)");
    zip->add_flag("--progress", options.forceProgress,
                  "Draw the progress bar even when stderr is no terminal");
}

void addUnzip(CLI::App& app, UnzipOptions& options)
{
    CLI::App* unzip =
        app.add_subcommand("unzip", "Extract an archive's entries, or only the ENTRY names given");
    unzip->add_option("archive", options.archive, "The archive to read")->required();
    // Not required, so the vector may stay empty, which runUnzip's options define as every entry.
    unzip->add_option("entries", options.entries, "Names of the entries to extract (all when none)");
    // The default already in the struct is captured for the help text, so "." is written in one
    // place only.
    unzip->add_option("-d,--directory", options.destination, "The folder to extract into")
        ->capture_default_str();
    unzip->add_flag("--progress", options.forceProgress,
                    "Draw the progress bar even when stderr is no terminal");
}

void addList(CLI::App& app, ListOptions& options)
{
    CLI::App* list =
        app.add_subcommand("list", "List the entries: size, compressed size, ratio, date, mode, name");
    list->add_option("archive", options.archive, "The archive to read")->required();
}

void addTest(CLI::App& app, TestOptions& options)
{
    CLI::App* test = app.add_subcommand("test", "Check every entry's data against its CRC-32 and length");
    test->add_option("archive", options.archive, "The archive to check")->required();
}

void addGunzip(CLI::App& app, GunzipOptions& options)
{
    CLI::App* gunzip = app.add_subcommand("gunzip", "Inflate a gzip file");
    gunzip->add_option("file", options.source, "The gzip file; - for standard input")->required();
    // Without -o the string stays empty, and runGunzip derives the name from the source. The
    // default is not set here because it depends on another argument.
    gunzip->add_option("-o,--output", options.output,
                       "The output file; - for standard output (default: FILE without .gz, or "
                       "standard output for -)");
    gunzip->add_flag("--progress", options.forceProgress,
                     "Draw the progress bar even when stderr is no terminal");
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app("ZIP archives and gzip files", "kestova");
    app.set_version_flag("--version", versionText());
    // Exactly one command must be given; none at all is a parse error. The dispatch at the end
    // relies on this.
    app.require_subcommand(1);
    app.footer(exitCodeTable());

    // One struct for each command, all alive until main returns. Only the chosen command's struct
    // is filled by the parse; the others keep their defaults and are not read.
    ZipOptions zip;
    UnzipOptions unzip;
    ListOptions list;
    TestOptions test;
    GunzipOptions gunzip;
    // Commands have to be registered before parse, which knows only what was added by then.
    addZip(app, zip);
    addUnzip(app, unzip);
    addList(app, list);
    addTest(app, test);
    addGunzip(app, gunzip);

    try {
        // CLI11 also throws for --help and --version, so the handler below serves successful
        // endings as well as refused arguments.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version end the program with 0; every other refusal of
        // the arguments is a usage error, whatever CLI11's own number.
        const int printed = app.exit(error);
        return printed == 0 ? Success : UsageError;
    }

    if (app.got_subcommand("zip"))
        return runZip(zip);
    if (app.got_subcommand("unzip"))
        return runUnzip(unzip);
    if (app.got_subcommand("list"))
        return runList(list);
    if (app.got_subcommand("test"))
        return runTest(test);
    // The one command left: parse has accepted exactly one of the five, and four are ruled out
    // above. A new command needs its own test before this line, or it would run gunzip.
    return runGunzip(gunzip);
}
