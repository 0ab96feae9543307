/*
 * Turns the argument list into a ParsedCommandLine for the two verbs, make and lint.
 * ParseCommandLine builds a CLI11 app whose options are bound to the fields of one local
 * CommandLine, and program::ParseArguments runs it. Parsing writes into those fields, so they hold
 * the user's choices only afterwards. On success the verb is set and the whole struct is copied
 * into the result. The option set-up here does not look at the folders or files that the arguments
 * name.
 */
#include "apps/mirelune-bundle/command_line.h"

#include <CLI/CLI.hpp>

#include "apps/mirelune-bundle/exit_codes.h"
#include "apps/shared/build_version.h"

namespace mirelune::bundle {

namespace {

constexpr const char* kDescription =
    "mirelune-bundle: makes update bundles for Mirelune from two versions of the game, and checks\n"
    "bundles (hand-written or made) the way the updater will read them.";

// The exit codes are spelled out here and again in the footers of both verbs, so a change to one
// text concerns the others too.
constexpr const char* kFooter =
    "Run 'mirelune-bundle VERB --help' for the options of a verb.\n"
    "\n"
    "Exit codes: 0 done (make: the bundle is written and proven; lint: no errors), 1 refused\n"
    "(make: something the list cannot express, damage, or a failed proof; lint: errors found),\n"
    "2 usage error, or a folder that cannot be read or written.";

// The row order described here is the one LayOutBundle builds, and ListBytes writes a shorter
// account of it into the list itself. All three have to change together.
constexpr const char* kMakeFooter =
    "UpDate.lst lists, after its comment lines: the P row of the pack; C rows (files new in NEW)\n"
    "and R rows (files changed) in the byte order of their paths; then I rows, archive by archive\n"
    "in path order, each archive's new and changed entries in NEW's index order. Rows whose source\n"
    "the pack's lookup could not tell from another's come last, after a P row without a pack, with\n"
    "their sources as loose files. The same OLD and NEW give the same bytes.\n"
    "\n"
    "Without an option to accept it, make refuses what the list cannot express, naming each file.\n"
    "\n"
    "Exit codes: 0 the bundle is written (and proven), 1 refused (something the list cannot express,\n"
    "a damaged archive, nothing to bundle) or the proof failed, 2 usage error, or a folder that\n"
    "cannot be read or written.";

constexpr const char* kLintFooter =
    "Exit codes: 0 no errors (warnings may be listed), 1 errors found, 2 usage error, or a bundle\n"
    "folder without a readable UpDate.lst.";

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // The app keeps references into this object, so it has to stay in place until parsing is over.
  CommandLine options;

  CLI::App app(kDescription, "mirelune-bundle");
  app.footer(kFooter);
  app.set_version_flag("--version", program::BuildVersion(), "Print the version and exit");
  // Exactly one verb is demanded; the choice of options.verb at the end depends on it.
  app.require_subcommand(1);

  CLI::App* make = app.add_subcommand("make", "Make a bundle that updates OLD to NEW, and prove it");
  make->footer(kMakeFooter);
  MakeOptions& m = options.make;
  make->add_option("OLD", m.oldFolder, "The game as players have it")->required()->type_name("");
  make->add_option("NEW", m.newFolder, "The game as the update must leave it")->required()->type_name("");
  make->add_option("OUT", m.outFolder, "The bundle folder to write; it must not exist")->required()->type_name("");
  // The option is kept in a variable so that --loose can name it as its opposite.
  CLI::Option* pack =
      make->add_option("--pack", m.pack, "The pack that holds the update files (default: update.hrv)")
          ->type_name("NAME");
  // Giving both --loose and --pack is a usage error. In LayOutBundle an empty pack name is what
  // selects loose files only.
  make->add_flag("--loose", m.loose, "Put the update files into OUT as loose files, without a pack")
      ->excludes(pack);
  // PATH may have any file name: WriteBundle stores its copy under kUpdaterFileName.
  make->add_option("--updater", m.updater, "Copy this updater.exe into OUT, so that OUT is ready to ship")
      ->type_name("PATH");
  make->add_flag("--no-proof", m.noProof, "Do not apply the bundle to a copy of OLD to prove it");
  // A reference into options.make, so these flags travel with the other make options when options
  // is copied. A flag that is not given leaves its field at the default from Acceptances.
  Acceptances& a = m.accept;
  make->add_flag("--ignore-deletions", a.ignoreDeletions,
                 "Files and archive entries that NEW no longer has stay in the player's install");
  make->add_flag("--replace-whole", a.replaceWhole,
                 "A file that is an archive in one version only is replaced whole (an R row)");
  make->add_flag("--skip-unlistable-names", a.skipUnlistableNames,
                 "Leave out files and entries whose names a row cannot hold: blanks or tabs (they separate the "
                 "list's fields), an empty name, or characters that Windows does not allow in file names");
  make->add_flag("--skip-unencodable-names", a.skipUnencodableNames,
                 "Leave out files that no row can name: a name without a Shift-JIS form or with a '\\' in it "
                 "(or what is no file: a pipe, a device, a link back to its own folder)");
  // The limit for a row's path in bundle_names.h, kMaxRowPath, is 255 less the 34 bytes of the
  // default install folder, which leaves 221.
  make->add_flag("--skip-long-paths", a.skipLongPaths, "Leave out files whose paths are longer than the updater takes");
  make->add_flag("--skip-new-folders", a.skipNewFolders,
                 "Leave out files in folders that OLD does not have (the updater creates no folders)");
  // Under FileNameKey, for example, Data.bin and DATA.BIN both give data.bin and so count as one
  // file.
  make->add_flag("--accept-folded-names", a.acceptFoldedNames,
                 "Names that the lookups (ASCII case folded) take for another: update the one found, under its "
                 "old spelling; leave out a name that NEW itself holds twice");

  make->add_flag("--skip-empty-entries", a.skipEmptyEntries,
                 "Leave out archive entries that are new and empty (the update adds no entry without content)");
  make->add_flag("--follow-outside-links", a.followOutsideLinks,
                 "Take in what links in NEW to files or folders outside NEW lead to (refused otherwise)");

  CLI::App* lint = app.add_subcommand("lint", "Read a bundle as the updater will and report its problems by line");
  lint->footer(kLintFooter);
  lint->add_option("BUNDLE", options.lint.bundle, "The bundle folder (with UpDate.lst)")->required()->type_name("");
  lint->add_flag("--json", options.lint.json, "Print the findings as one JSON object");

  // On false, options is not handed over: the caller gets parsed as ParseArguments left it.
  if (!program::ParseArguments(app, "mirelune-bundle", program::BuildVersion(), arguments, kExitSetup, &parsed)) {
    return parsed;
  }
  // With exactly one verb parsed, not make means lint. A third verb would need a test of its own
  // here, or it would run as lint.
  options.verb = make->parsed() ? Verb::kMake : Verb::kLint;
  parsed.options = options;
  return parsed;
}

}  // namespace mirelune::bundle
