/*
 * Turns hrvpack's arguments into one CommandLine with CLI11 and holds the help text of the verbs.
 * ParseCommandLine gives each verb a subcommand whose options are bound by reference to fields of
 * a single local object; verbs can share fields such as archive and force because exactly one verb
 * runs. Only once program::ParseArguments has succeeded is the verb set and the object copied into
 * the result; otherwise the result carries no options. A new verb needs its subcommand and its
 * parsed() line here.
 */
#include "apps/hrvpack/command_line.h"

#include <CLI/CLI.hpp>

#include "apps/hrvpack/exit_codes.h"
#include "apps/shared/build_version.h"

namespace mirelune::hrvpack {

namespace {

constexpr const char* kDescription =
    "hrvpack: lists, extracts, creates, changes, verifies, compacts and recovers Mirelune's HRV001 archives.";

// The codes are written out as digits, so a change in exit_codes.h has to be made here too, and in
// the verify and recover footers, which word the codes for those verbs.
constexpr const char* kFooter =
    "Run 'hrvpack VERB --help' for the options of a verb. Entry names are Shift-JIS in the archive\n"
    "and shown converted; '\\' separates their folders.\n"
    "\n"
    "Exit codes: 0 done (verify: every archive intact), 1 something was refused, damaged or failed\n"
    "(said on standard error), 2 usage error, or an archive that is none or cannot be read.";

// The refusals named here are said by JudgeFiles in create_command.cpp, partly from what the
// folder listing has already refused, so text and checks have to change together.
constexpr const char* kCreateFooter =
    "Entries are stored in the byte order of their Shift-JIS names ('\\' between folders), each name\n"
    "followed by its data, then the index: the same folder always gives the same bytes. A name\n"
    "without a Shift-JIS form, with a '\\' in it, or taken by the game's lookup (ASCII letters\n"
    "folded) for another, a name that extract would refuse (a character Windows does not allow,\n"
    "a device name, a dot or blank at the end of a name) and a link to a file or folder outside\n"
    "DIR (unless --follow-outside-links) are refused before anything is written. The archive is\n"
    "written beside ARCHIVE under a temporary name and renamed into place once complete.";

constexpr const char* kExtractFooter =
    "'\\' (and '/') in a name make folders. A name that would leave DIR (\"..\", rooted, a drive, a\n"
    "device), holds a character that Windows does not allow in file names, or has no form in the\n"
    "file system is refused; so is a damaged record. Shadowed entries (an earlier name that the\n"
    "game's lookup finds instead) are skipped with a note. Exit 1 when something was refused.";

constexpr const char* kAddFooter =
    "Does what an I row of the update does, through the same code: the entry of that name (ASCII\n"
    "letters folded) is pointed at the appended content, a new entry is appended with a new index\n"
    "when there is none, and nothing is written when the entry already holds the content. Empty\n"
    "content adds no entry where there is none, but an existing entry is pointed at it (0 bytes).\n"
    "NAME defaults to FILE as given, with '/' written as '\\' and a leading './' dropped.";

constexpr const char* kCompactFooter =
    "Keeps the header's ten uninterpreted bytes, the index order, every record's name and fifth\n"
    "word; drops every byte that no record references. The new archive is written beside its\n"
    "target, sent to the disk, checked (it verifies, and every name's lookup gives the bytes it\n"
    "gave before) and only then renamed into place. A damaged archive is refused untouched.";

constexpr const char* kVerifyFooter =
    "Checks the header, the index, every record's name and data (inside the file, names\n"
    "NUL-terminated within their length and Shift-JIS, data that overlap), and reports shadowed\n"
    "names and the bytes no record references.\n"
    "\n"
    "Exit codes: 0 every archive intact, 1 one is damaged, 2 one is no archive or cannot be read.";

constexpr const char* kRecoverFooter =
    "For an archive whose header names an index that is damaged (a run of an updater cut off by a\n"
    "power cut or a crash): entries are only ever appended, so every earlier index is still in the\n"
    "file. The newest earlier one that verifies is made current: the header's index offset and\n"
    "size are rewritten, after the rest of the file has been sent to the disk, and nothing else is\n"
    "written. The entries whose lookup then gives earlier content, and those that are gone, are\n"
    "listed; running the update again brings them up to date. An intact archive is left as it is.\n"
    "\n"
    "Exit codes: 0 recovered, or intact already; 1 no earlier index verifies, or the write failed\n"
    "(nothing written); 2 no archive, or it cannot be read.";

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // CLI11 writes through references into this object while it parses, so it has to stay in place
  // until parsing is done.
  CommandLine options;

  CLI::App app(kDescription, "hrvpack");
  app.footer(kFooter);
  app.set_version_flag("--version", program::BuildVersion(), "Print the version and exit");
  // Exactly one verb has to be given. The parsed() lines below lean on this: with no verb at all,
  // options.verb would keep its default, kList.
  app.require_subcommand(1);

  CLI::App* list = app.add_subcommand("list", "List the entries in index order, with sizes and shadowed names");
  // The empty type name keeps CLI11 from showing its own label for the value, such as TEXT, in the
  // help.
  list->add_option("ARCHIVE", options.archive, "The archive")->required()->type_name("");
  list->add_flag("--long,-l", options.longForm, "Also show the name and data offsets and the fifth word");
  list->add_flag("--json", options.json, "Print one JSON object (with every field)");

  CLI::App* extract = app.add_subcommand("extract", "Write entries as files below a folder");
  extract->footer(kExtractFooter);
  extract->add_option("ARCHIVE", options.archive, "The archive")->required()->type_name("");
  // ARCHIVE takes one value and NAME, a list, takes the rest: "extract a.hrv x.txt y.txt -o out"
  // gives archive a.hrv and names x.txt and y.txt. Without a NAME the list stays empty, which
  // ChooseRecords reads as every entry the lookup reaches.
  extract->add_option("NAME", options.names, "Entries to extract, looked up as the game does (default: all)")
      ->type_name("");
  extract->add_option("-o,--output", options.folder, "The folder to write into (created when missing)")
      ->required()
      ->type_name("DIR");
  extract->add_flag("--force,-f", options.force, "Overwrite files that exist");

  CLI::App* create = app.add_subcommand("create", "Write a new archive of a folder's files");
  create->footer(kCreateFooter);
  create->add_option("ARCHIVE", options.archive, "The archive to write")->required()->type_name("");
  create->add_option("DIR", options.folder, "The folder whose files become the entries")->required()->type_name("");
  create->add_flag("--force,-f", options.force, "Replace ARCHIVE when it exists");
  create->add_flag("--follow-outside-links", options.followOutsideLinks,
                   "Take in what links to files or folders outside DIR lead to (refused otherwise)");

  CLI::App* add = app.add_subcommand("add", "Put a file into an archive as an update's I row does");
  add->footer(kAddFooter);
  add->add_option("ARCHIVE", options.archive, "The archive to change")->required()->type_name("");
  add->add_option("FILE", options.file, "The file whose content goes in")->required()->type_name("");
  // Bound to an optional, so that without --name it stays unset and add falls back to FILE. The
  // short form -n is --dry-run for recover; each belongs to its own subcommand.
  add->add_option("--name,-n", options.name, "The entry name")->type_name("NAME");

  CLI::App* verify = app.add_subcommand("verify", "Check archives for damage and report their dead bytes");
  verify->footer(kVerifyFooter);
  verify->add_option("ARCHIVE", options.archives, "The archives")->required()->type_name("");

  CLI::App* compact = app.add_subcommand("compact", "Rewrite an archive without the bytes no record references");
  compact->footer(kCompactFooter);
  compact->add_option("ARCHIVE", options.archive, "The archive")->required()->type_name("");
  // Stays empty without -o, which RunCompact takes as compacting the archive in place.
  compact->add_option("-o,--output", options.output, "Write the compacted archive here (must not exist)")
      ->type_name("OUT");

  CLI::App* recover = app.add_subcommand("recover", "Make the newest earlier index that verifies current again");
  recover->footer(kRecoverFooter);
  recover->add_option("ARCHIVE", options.archive, "The archive")->required()->type_name("");
  recover->add_flag("--dry-run,-n", options.dryRun, "Say what would change; write nothing");

  // On false, parsed holds what to print and end with in its ArgumentsOutcome part, and
  // parsed.options stays empty so that no verb is run.
  if (!program::ParseArguments(app, "hrvpack", program::BuildVersion(), arguments, kExitUsage, &parsed)) {
    return parsed;
  }
  if (list->parsed()) options.verb = Verb::kList;
  if (extract->parsed()) options.verb = Verb::kExtract;
  if (create->parsed()) options.verb = Verb::kCreate;
  if (add->parsed()) options.verb = Verb::kAdd;
  if (verify->parsed()) options.verb = Verb::kVerify;
  if (compact->parsed()) options.verb = Verb::kCompact;
  if (recover->parsed()) options.verb = Verb::kRecover;
  parsed.options = options;
  return parsed;
}

}  // namespace mirelune::hrvpack
