/*
 * Holds the tables of git commands, subcommands and options known to the git tool, and looks names
 * up in them. The options of a command are written as one line of marked words; options() turns
 * the line into a vector, and rule() adds what the operands are and whether the numeric flag is
 * set. Plain commands and commands with subcommands live in two separate maps, each built at its
 * first lookup and kept until the program ends. The lookups hand out pointers into those maps, or
 * null for a name that is not listed, so leaving a name or an option out is how it is kept from
 * being known.
 */
#include "tools/git_allow_list.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace orvek::tools {

namespace {

// Options are written as one line of words: "--flag", "--opt=" (a value),
// "--opt?" (an attached value only), "--opt=@" (a path inside the project),
// "--opt=%" (a repository), "--opt=!" (a merge strategy).
std::vector<GitOption> options(std::string_view listed) {
  // Entries keep the order of the line, and a name listed twice is kept twice. An empty line gives
  // an empty vector, which is a known command without options and not the same as an unknown one.
  std::vector<GitOption> out;
  std::size_t at = 0;
  while (at < listed.size()) {
    // After the last word find returns npos, which min turns into the length of the line. For "-q
    // --quiet" the words end at 2 and 10, and the next start, 11, ends the loop.
    const std::size_t end = std::min(listed.find(' ', at), listed.size());
    std::string_view word = listed.substr(at, end - at);
    // Moves past the space before the empty-word test below; set after it, an empty word would
    // make the loop run forever.
    at = end + 1;
    // Two spaces in a row do occur: the shared lists end in a space and join() adds another.
    if (word.empty()) continue;
    // A word without a mark stays a plain flag. The marks below end in different characters, so at
    // most one branch fits and their order does not matter.
    GitValue value = GitValue::None;
    // "-O=@" becomes the name "-O" with a path value. The mark has to come off, since the name is
    // what a word of the command line can be compared with.
    if (word.ends_with("=@")) {
      value = GitValue::Path;
      word.remove_suffix(2);
    } else if (word.ends_with("=%")) {
      // "--repo=%" of push becomes "--repo": its value can be an address or a remote's name, so it
      // is not held to be a project path.
      value = GitValue::Remote;
      word.remove_suffix(2);
    } else if (word.ends_with("=!")) {
      // Used by "-s=!" and "--strategy=!". The value selects the merge code git runs, so it is
      // told apart from free text.
      value = GitValue::Strategy;
      word.remove_suffix(2);
    } else if (word.ends_with('=')) {
      // The value may be any text, such as a message, a date or a count. An option whose value is
      // a file git opens needs "=@" instead.
      value = GitValue::Required;
      word.remove_suffix(1);
    } else if (word.ends_with('?')) {
      // Git takes an optional value only when it is attached: in "--color always" the second word
      // is an operand, in "--color=always" it is the value.
      value = GitValue::Optional;
      word.remove_suffix(1);
    }
    // The name is copied out of the line, because the line is often a temporary from join() that
    // is gone once the rule is built.
    out.push_back({std::string(word), value});
  }
  return out;
}

// What diffs are shown with. Not here: --output (a file anywhere), --ext-diff
// and --textconv (programs from the configuration).
constexpr std::string_view kDiff =
    "-p -u --patch -s --no-patch -U? --unified= --raw --patch-with-raw --patch-with-stat -t --stat? "
    "--compact-summary --numstat --shortstat --dirstat? -X? --cumulative --dirstat-by-file? --summary -z "
    "--name-only --name-status --submodule? --color? --no-color --color-moved? --no-color-moved "
    "--color-moved-ws= --no-color-moved-ws --word-diff? --word-diff-regex= --color-words? --no-renames "
    "--rename-empty --no-rename-empty --check --ws-error-highlight= --full-index --binary --abbrev? --no-abbrev "
    "-B? --break-rewrites? -M? --find-renames? -C? --find-copies? --find-copies-harder -D --irreversible-delete "
    "-l= --diff-filter= -S= -G= --find-object= --pickaxe-all --pickaxe-regex -O=@ --skip-to= --rotate-to= -R "
    "--relative? --no-relative -a --text --ignore-cr-at-eol --ignore-space-at-eol -b --ignore-space-change -w "
    "--ignore-all-space --ignore-blank-lines -I= --ignore-matching-lines= --inter-hunk-context= -W "
    "--function-context --exit-code --quiet --no-ext-diff --no-textconv --ignore-submodules? --src-prefix= "
    "--dst-prefix= --no-prefix --default-prefix --line-prefix= --ita-invisible-in-index --ita-visible-in-index "
    "--minimal --patience --histogram --anchored= --diff-algorithm= --indent-heuristic --no-indent-heuristic "
    "--stat-width= --stat-name-width= --stat-count= --stat-graph-width= --output-indicator-new= "
    "--output-indicator-old= --output-indicator-context= --merge-base ";

// How history is walked and shown. Not here: --show-signature (runs gpg).
constexpr std::string_view kLog =
    "--oneline --format= --pretty? --abbrev-commit --no-abbrev-commit --encoding= --expand-tabs? "
    "--no-expand-tabs --notes? --no-notes --show-notes? --standard-notes --no-standard-notes --relative-date "
    "--date= --parents --children --left-right --graph --show-linear-break? --decorate? --no-decorate "
    "--decorate-refs= --decorate-refs-exclude= --clear-decorations --source --use-mailmap --mailmap "
    "--no-mailmap --no-use-mailmap --full-diff --log-size -L= -n= --max-count= --skip= --since= --after= "
    "--until= --before= --since-as-filter= --author= --committer= --grep-reflog= --grep= --all-match "
    "--invert-grep -i --regexp-ignore-case --basic-regexp -E --extended-regexp -F --fixed-strings -P "
    "--perl-regexp --remove-empty --merges --no-merges --min-parents= --max-parents= --no-min-parents "
    "--no-max-parents --first-parent --exclude-first-parent-only --not --all --branches? --tags? --remotes? "
    "--glob= --exclude= --reflog --alternate-refs --single-worktree --ignore-missing --bisect --cherry-mark "
    "--cherry-pick --left-only --right-only --cherry --walk-reflogs -g --merge --boundary "
    "--simplify-by-decoration --full-history --dense --sparse --simplify-merges --ancestry-path? --show-pulls "
    "--no-walk? --do-walk --date-order --author-date-order --topo-order --reverse --objects --objects-edge "
    "--unpacked --object-names --no-object-names --filter= --no-filter --missing= --count --timestamp -c --cc "
    "--dd -m --diff-merges= --no-diff-merges --combined-all-paths --remerge-diff --follow --no-follow ";

// Shared by cherry-pick, revert, merge, rebase and pull. -X hands an option to the strategy, such
// as "theirs", and does not choose one, so it takes a plain value.
constexpr std::string_view kMergeChoices =
    "-s=! --strategy=! -X= --strategy-option= --rerere-autoupdate --no-rerere-autoupdate ";

// The defaults fit commands that take paths, revisions or names. numeric is passed as true for
// commands such as log, grep and archive, where git reads a dash and a number as an option: "log
// -5", "grep -3", "archive -9".
GitCommandRule rule(std::string_view listed, GitOperands operands = GitOperands::Paths, bool numeric = false) {
  return GitCommandRule{options(listed), operands, numeric};
}

// Puts a space after each part, the last one included, so that the end of one list and the start
// of the next never run together: "-q" and "-v" give "-q -v ", not "-q-v".
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    out += p;
    out += ' ';
  }
  return out;
}

// The keys are views of string literals, which live as long as the program; a key made from a
// local string would dangle. Assigning the same name twice replaces the earlier rule without
// notice.
std::map<std::string_view, GitCommandRule> build_rules() {
  std::map<std::string_view, GitCommandRule> r;
  // Joined once for the commands that both walk history and show diffs.
  const std::string diff_log = join({kDiff, kLog});
  // -u is a plain flag here but takes an attached value in commit and status. The same letter can
  // differ from command to command, which is why options are listed per command.
  r["add"] = rule(
      "-n --dry-run -v --verbose -f --force -u --update -A --all --no-all --ignore-removal --no-ignore-removal -N "
      "--intent-to-add --refresh --ignore-errors --ignore-missing --renormalize --chmod= --pathspec-from-file=@ "
      "--pathspec-file-nul --sparse");
  // -F reads the message from a file, so its value is a path, while -m is the text itself. Not
  // here: -S / --gpg-sign (runs gpg), -p / --patch (asks at the terminal).
  r["commit"] = rule(
      "-a --all -m= --message= -F=@ --file=@ -C= --reuse-message= -c= --reedit-message= --fixup= --squash= "
      "--reset-author --short --branch --porcelain --long -z --null --author= --date= -s --signoff --no-signoff "
      "--trailer= -n --no-verify --verify --allow-empty --allow-empty-message --cleanup= -e --edit --no-edit "
      "--amend --no-post-rewrite -i --include -o --only --pathspec-from-file=@ --pathspec-file-nul -u? "
      "--untracked-files? -v --verbose -q --quiet --dry-run --status --no-status --no-gpg-sign");
  // Not here: --no-index, with which git compares any two files on the disk, in a repository or
  // not.
  r["diff"] = rule(join({kDiff, "--cached --staged --base --ours --theirs"}), GitOperands::Paths, true);
  r["show"] = rule(diff_log, GitOperands::Paths, true);
  r["log"] = rule(diff_log, GitOperands::Paths, true);
  r["whatchanged"] = rule(diff_log, GitOperands::Paths, true);
  // Takes the history options without the diff ones, since a shortlog shows no patches.
  r["shortlog"] = rule(join({kLog, "-n --numbered -s --summary -e --email --committer --group= -w?"}),
                       GitOperands::Paths, true);
  // Built on the diff options alone, so the two side filters that kLog would bring are listed
  // again by hand.
  r["range-diff"] = rule(join({kDiff, "--creation-factor= --no-dual-color --left-only --right-only"}));
  // The three commands share one list but each gets a rule of its own. The loop variable views a
  // literal, so it can serve as a key after the loop ends.
  for (std::string_view plumbing : {"diff-tree", "diff-index", "diff-files"}) {
    r[plumbing] = rule(join({kDiff, "-r --root -m -c --cc --combined-all-paths --always -v --pretty? "
                                    "--no-commit-id --cached --base --ours --theirs -q"}),
                       GitOperands::Paths, true);
  }
  // One text for blame and annotate, which git treats as the same command with another output
  // format. The values marked as paths are files git reads: revisions to ignore, a revision list,
  // and contents to use in place of the work tree's.
  const std::string blame =
      "-b --root --show-stats --score-debug -f --show-name -n --show-number -p --porcelain --line-porcelain -c -t "
      "-l -s -e --show-email -w --ignore-rev= --ignore-revs-file=@ --color-lines --color-by-age --minimal -S=@ "
      "--contents=@ -C? -M? -L= --reverse --first-parent --since= --incremental --encoding= --date= --abbrev? "
      "--progress --no-progress --no-textconv";
  r["blame"] = rule(blame);
  r["annotate"] = rule(blame);
  // Not here: -O / --open-files-in-pager (runs a program), --no-index and
  // --textconv.
  r["grep"] = rule(
      "--cached --untracked --exclude-standard --no-exclude-standard --recurse-submodules -a --text -I -i "
      "--ignore-case --max-depth= -r --recursive --no-recursive -w --word-regexp -v --invert-match -h -H "
      "--full-name -E --extended-regexp -G --basic-regexp -P --perl-regexp -F --fixed-strings -n --line-number "
      "--column -l --files-with-matches --name-only -L --files-without-match -z --null -o --only-matching -c "
      "--count --color? --no-color --break --heading -p --show-function -C= --context= -A= --after-context= -B= "
      "--before-context= -W --function-context -m= --max-count= --threads= -f=@ -e= --and --or --not --all-match "
      "-q --quiet --no-textconv",
      GitOperands::Pattern, true);
  // --porcelain takes an attached version here, as in "--porcelain=v2"; in commit it is a bare
  // flag.
  r["status"] = rule(
      "-s --short -b --branch --show-stash --porcelain? --long -v --verbose -u? --untracked-files? "
      "--ignore-submodules? --ignored? -z --column? --no-column --ahead-behind --no-ahead-behind --renames "
      "--no-renames --find-renames?");
  // --resolve-git-dir looks at the given place on the disk, so it takes a path. --git-path only
  // works out where a name lies in the repository's own folder and prints it, so a plain value is
  // enough.
  r["rev-parse"] = rule(
      "--keep-dashdash --stop-at-non-option --stuck-long --revs-only --no-revs --flags --no-flags --default= "
      "--prefix= --verify -q --quiet --sq --short? --not --abbrev-ref? --symbolic --symbolic-full-name --all "
      "--branches? --tags? --remotes? --glob= --exclude= --disambiguate= --local-env-vars --path-format= "
      "--git-dir --git-common-dir --resolve-git-dir=@ --git-path= --show-toplevel "
      "--show-superproject-working-tree --shared-index-path --absolute-git-dir --is-inside-git-dir "
      "--is-inside-work-tree --is-bare-repository --is-shallow-repository --show-cdup --show-prefix "
      "--show-object-format? --since= --after= --until= --before=");
  r["rev-list"] = rule(join({kLog, "--header --bisect-vars --bisect-all --quiet --disk-usage? --use-bitmap-index"}),
                       GitOperands::Paths, true);
  // -x takes a pattern and -X a file of patterns, so only the second is a path.
  // --exclude-per-directory takes a file name that git looks for in each folder, not a path.
  r["ls-files"] = rule(
      "-c --cached -d --deleted -m --modified -o --others -i --ignored -s --stage -u --unmerged -k --killed -z -t "
      "-v -f --directory --no-empty-directory --eol --deduplicate -x= --exclude= -X=@ --exclude-from=@ "
      "--exclude-per-directory= --exclude-standard --error-unmatch --with-tree= --full-name --recurse-submodules "
      "--abbrev? --debug --sparse --format= --resolve-undo");
  r["ls-tree"] = rule(
      "-d -r -t -l --long -z --name-only --name-status --object-only --full-name --full-tree --abbrev? --format=");
  // Not here: --textconv and --filters (programs from the configuration), and --batch with its
  // variants (object names from standard input).
  r["cat-file"] = rule("-t -s -e -p --allow-unknown-type --use-mailmap --no-use-mailmap");
  r["show-ref"] = rule("--head --heads --tags -d --dereference -s --hash? --verify --abbrev? -q --quiet");
  // --shell, --perl, --python and --tcl only quote the printed fields as strings of that language;
  // none of them runs anything.
  r["for-each-ref"] = rule(
      "--count= --sort= --format= --color? --shell -s --perl -p --python --tcl --points-at= --merged? "
      "--no-merged? --contains? --no-contains? --ignore-case --omit-empty --exclude=");
  r["describe"] = rule(
      "--dirty? --broken? --all --tags --contains --abbrev= --candidates= --exact-match --debug --long --match= "
      "--exclude= --always --first-parent");
  r["name-rev"] = rule("--tags --refs= --exclude= --all --name-only --no-undefined --always");
  r["merge-base"] = rule("-a --all --octopus --independent --is-ancestor --fork-point");
  r["count-objects"] = rule("-v --verbose -H --human-readable");
  // --no-index here only makes git leave the index out of the check. It shares no more than its
  // name with the option kept out of grep.
  r["check-ignore"] = rule("-q --quiet -v --verbose -z -n --non-matching --no-index");
  r["check-attr"] = rule("-a --all --cached -z --source=");
  r["symbolic-ref"] = rule("-q --quiet --short -d --delete -m= --no-recurse");
  r["version"] = rule("--build-options");
  r["cherry"] = rule("-v --abbrev?");
  r["show-branch"] = rule(
      "-r --remotes -a --all --current --topo-order --date-order --sparse --more? --list --merge-base "
      "--independent --no-name --sha1-name --topics --color? --no-color");
  // Moving, copying and deleting are flags because the branch names follow as operands. Not here:
  // --edit-description (opens an editor).
  r["branch"] = rule(
      "-d --delete -D -f --force -m --move -M -c --copy -C --color? --no-color -i --ignore-case --omit-empty "
      "--column? --no-column -r --remotes -a --all -l --list --show-current -v --verbose -q --quiet --abbrev? "
      "--no-abbrev -t --track? --no-track -u= --set-upstream-to= --unset-upstream --contains? --no-contains? "
      "--merged? --no-merged? --sort= --points-at= --format= --create-reflog --recurse-submodules");
  // -b, -B and --orphan each take the new branch name as a value; the start point, if there is
  // one, is an operand.
  r["checkout"] = rule(
      "-q --quiet --progress --no-progress -f --force --ours --theirs -b= -B= -t --track? --no-track --guess "
      "--no-guess -l --detach --orphan= --ignore-skip-worktree-bits -m --merge --conflict= "
      "--ignore-other-worktrees --overwrite-ignore --no-overwrite-ignore --recurse-submodules "
      "--no-recurse-submodules --overlay --no-overlay --pathspec-from-file=@ --pathspec-file-nul");
  // -c and -C do what -b and -B do in checkout. Operands are branches or commits, so the options
  // about pathspecs are absent.
  r["switch"] = rule(
      "-c= --create= -C= --force-create= -d --detach --guess --no-guess -f --force --discard-changes -m --merge "
      "--conflict= -q --quiet --progress --no-progress -t --track? --no-track --orphan= --ignore-other-worktrees "
      "--recurse-submodules --no-recurse-submodules");
  r["restore"] = rule(
      "-s= --source= -W --worktree -S --staged -q --quiet --progress --no-progress --ours --theirs -m --merge "
      "--conflict= --ignore-unmerged --ignore-skip-worktree-bits --recurse-submodules --no-recurse-submodules "
      "--overlay --no-overlay --pathspec-from-file=@ --pathspec-file-nul");
  // The modes that throw work away, such as --hard, are listed like the others: the table says
  // which options are known, not how much they change.
  r["reset"] = rule(
      "-q --quiet --no-refresh --refresh --soft --mixed --hard --merge --keep -N --recurse-submodules "
      "--no-recurse-submodules --pathspec-from-file=@ --pathspec-file-nul");
  r["rm"] = rule(
      "-f --force -n --dry-run -r --cached --ignore-unmatch --sparse -q --quiet --pathspec-from-file=@ "
      "--pathspec-file-nul");
  r["mv"] = rule("-f --force -k -n --dry-run -v --verbose --sparse");
  // -x and -X are bare flags here (ignored files too, ignored files only), unlike the pair of
  // ls-files, which take values. Not here: -i (asks at the terminal).
  r["clean"] = rule("-d -f --force -n --dry-run -q --quiet -e= --exclude= -x -X");
  // -m is the number of the parent to compare a merge commit with, not a message as in commit,
  // merge and tag. --continue, --skip, --quit and --abort act on a pick that stopped halfway.
  r["cherry-pick"] = rule(join({kMergeChoices,
                                "-n --no-commit -e --edit --no-edit --cleanup= -x -r -m= --mainline= -s --signoff "
                                "--no-signoff --ff --allow-empty --allow-empty-message --keep-redundant-commits "
                                "--continue --skip --quit --abort"}));
  r["revert"] = rule(join({kMergeChoices,
                           "-n --no-commit -e --edit --no-edit --cleanup= -m= --mainline= -s --signoff "
                           "--no-signoff --reference --continue --skip --quit --abort"}));
  // Signature checks appear only in the form that turns them off, as --verify-signatures would run
  // gpg.
  r["merge"] = rule(join({kMergeChoices,
                          "--commit --no-commit --edit -e --no-edit --cleanup= --ff --no-ff --ff-only --log? "
                          "--no-log --signoff --no-signoff --stat -n --no-stat --squash --no-squash --verify "
                          "--no-verify --summary --no-summary -q --quiet -v --verbose --progress --no-progress "
                          "--autostash --no-autostash --allow-unrelated-histories -m= -F=@ --file=@ --into-name= "
                          "--overwrite-ignore --no-overwrite-ignore --abort --quit --continue "
                          "--no-verify-signatures"}));
  // Not here: -x / --exec (runs a command after each commit), -i.
  r["rebase"] = rule(join({kMergeChoices,
                           "--onto= --keep-base --no-keep-base --continue --skip --abort --quit --apply --empty= "
                           "--no-keep-empty --keep-empty --reapply-cherry-picks --no-reapply-cherry-picks "
                           "--allow-empty-message -m --merge -q --quiet -v --verbose --stat -n --no-stat "
                           "--no-verify --verify -C= --ignore-whitespace --whitespace= "
                           "--committer-date-is-author-date --ignore-date --reset-author-date -f --force-rebase "
                           "--no-ff --fork-point --no-fork-point -r --rebase-merges? --no-rebase-merges --root "
                           "--autostash --no-autostash --update-refs --no-update-refs --signoff --no-autosquash "
                           "--no-gpg-sign --show-current-patch"}));
  // Not here for any transfer: --upload-pack, --receive-pack, --exec.
  r["pull"] = rule(join({kMergeChoices,
                         "-q --quiet -v --verbose --recurse-submodules? --no-recurse-submodules --commit "
                         "--no-commit --edit -e --no-edit --cleanup= --ff --no-ff --ff-only --log? --no-log "
                         "--signoff --no-signoff --stat -n --no-stat --squash --no-squash --verify --no-verify -r "
                         "--rebase? --no-rebase --autostash --no-autostash --all --append -a --depth= --deepen= "
                         "--shallow-since= --shallow-exclude= --unshallow --update-shallow --refmap= -t --tags "
                         "--no-tags -j= --jobs= -4 --ipv4 -6 --ipv6 -p --prune --allow-unrelated-histories "
                         "--progress --no-progress --set-upstream"}),
                   GitOperands::Remotes);
  // The operands are a repository and refspecs, not files, hence the other operand kind. A refspec
  // such as "main:copy" would make no sense as a path.
  r["fetch"] = rule(
      "--all -a --append --atomic --depth= --deepen= --shallow-since= --shallow-exclude= --unshallow "
      "--update-shallow --negotiation-tip= --dry-run --porcelain --write-fetch-head --no-write-fetch-head -f "
      "--force -k --keep --multiple --no-auto-maintenance --no-auto-gc --write-commit-graph "
      "--no-write-commit-graph --prefetch -p --prune -P --prune-tags -n --no-tags --refetch --refmap= -t --tags "
      "--recurse-submodules? --no-recurse-submodules -j= --jobs= --set-upstream --progress --no-progress -4 "
      "--ipv4 -6 --ipv6 -q --quiet -v --verbose --show-forced-updates --no-show-forced-updates --filter=",
      GitOperands::Remotes);
  // --repo stands in for the repository operand, so its value is marked as a repository as well.
  // -o is text sent to the server here, while in archive and format-patch it says where output
  // goes. Not here: --mirror, --signed (runs gpg).
  r["push"] = rule(
      "--all --branches --prune -n --dry-run --porcelain --delete -d --tags --follow-tags --no-follow-tags "
      "--atomic --no-atomic -o= --push-option= -f --force --force-with-lease? --no-force-with-lease "
      "--force-if-includes --no-force-if-includes --repo=% -u --set-upstream --thin --no-thin -q --quiet -v "
      "--verbose --progress --no-progress --recurse-submodules= --no-recurse-submodules --verify --no-verify -4 "
      "--ipv4 -6 --ipv6",
      GitOperands::Remotes);
  r["ls-remote"] = rule(
      "-h --heads -t --tags --refs -q --quiet --exit-code --get-url --sort= --symref -o= --server-option=",
      GitOperands::Remotes);
  // Not here: --template, -c / --config, -u / --upload-pack, --reference,
  // --separate-git-dir, --bare, --mirror.
  r["clone"] = rule(
      "-l --local --no-local --no-hardlinks -q --quiet -v --verbose --progress --no-progress --server-option= -n "
      "--no-checkout --reject-shallow --no-reject-shallow --sparse --filter= --also-filter-submodules -o= "
      "--origin= -b= --branch= --depth= --shallow-since= --shallow-exclude= --single-branch --no-single-branch "
      "--no-tags --recurse-submodules? --shallow-submodules --no-shallow-submodules --remote-submodules "
      "--no-remote-submodules -j= --jobs=",
      GitOperands::Remotes);
  // Not here: --template (its files can include hooks), --separate-git-dir, --bare.
  r["init"] = rule("-q --quiet --object-format= -b= --initial-branch=");
  // -n takes its line count attached, as in "-n3", since a following word would be a tag pattern.
  // Not here: -s / --sign, -u / --local-user and -v / --verify, which run gpg.
  r["tag"] = rule(
      "-a --annotate -m= --message= -F=@ --file=@ -e --edit --no-edit -d --delete -l --list -n? --sort= "
      "--contains? --no-contains? --merged? --no-merged? --points-at= --format= --color? --column? --no-column "
      "-f --force -i --ignore-case --omit-empty --cleanup= --create-reflog");
  // Writes one file per commit, so the output folder is a path. --signature is the text itself and
  // --signature-file a file to read, which is why their marks differ.
  r["format-patch"] = rule(
      join({kDiff, kLog,
            "-o=@ --output-directory=@ --numbered -N --no-numbered --start-number= --numbered-files --suffix= -k "
            "--keep-subject --signoff --no-signoff --stdout --no-attach --no-thread --in-reply-to= "
            "--ignore-if-in-upstream --always --cover-from-description= --subject-prefix= "
            "--filename-max-length= --rfc -v= --reroll-count= --force-in-body-from --no-force-in-body-from "
            "--add-header= --to= --cc= --no-to --no-cc --cover-letter --no-cover-letter --encode-email-headers "
            "--no-encode-email-headers --interdiff= --range-diff= --creation-factor= --progress --zero-commit "
            "--base= --no-base --signature= --no-signature --signature-file=@ -q"}),
      GitOperands::Paths, true);
  // --directory is put in front of the file names in the patch and so decides where it writes. Not
  // here: --unsafe-paths, which lets a patch touch files outside the work tree.
  r["apply"] = rule(
      "--stat --numstat --summary --check --index -N --intent-to-add -3 --3way --ours --theirs --union "
      "--build-fake-ancestor=@ -R --reverse --reject -z -p= -C= --unidiff-zero --apply --no-add "
      "--allow-binary-replacement --binary --exclude= --include= --ignore-space-change --ignore-whitespace "
      "--whitespace= --inaccurate-eof -v --verbose -q --quiet --recount --directory=@ --allow-empty --cached");
  // Not here: --remote and --exec (another machine, another program).
  r["archive"] = rule(
      "--format= -l --list -v --verbose --prefix= -o=@ --output=@ --add-file=@ --add-virtual-file= "
      "--worktree-attributes --mtime=",
      GitOperands::Paths, true);
  // --prefix is put in front of each file written and can send output elsewhere, so it is a path.
  // In archive the same option only names entries inside the archive and stays a plain value.
  r["checkout-index"] = rule(
      "-u --index -q --quiet -f --force -a --all -n --no-create --prefix=@ --stage= --temp "
      "--ignore-skip-worktree-bits -z");
  // Not here: --global, --system, -f / --file, --blob (another
  // configuration), -e / --edit.
  r["config"] = rule(
      "--local --worktree --get --get-all --get-regexp --get-urlmatch --get-color --get-colorbool --replace-all "
      "--add --unset --unset-all --rename-section --remove-section -l --list --fixed-value --type= -t= --no-type "
      "--bool --int --bool-or-int --path --expiry-date -z --null --name-only --includes --no-includes "
      "--show-origin --show-scope --default=");
  r["gc"] = rule("--aggressive --auto --prune? --no-prune -q --quiet --force --keep-largest-pack --cruft --no-cruft");
  r["fsck"] = rule(
      "--unreachable --dangling --no-dangling --root --tags --cache --no-reflogs --full --no-full "
      "--connectivity-only --strict --verbose --lost-found --name-objects --progress --no-progress");
  return r;
}

// After the list of subcommands comes a name. For stash, remote, submodule and reflog it is what
// git does when no subcommand is given: bare "git stash" is a push, bare "git reflog" a show.
std::map<std::string_view, GitCommandFamily> build_families() {
  std::map<std::string_view, GitCommandFamily> f;
  const std::string diff_log = join({kDiff, kLog});
  // list takes the history and diff options because git passes them on to log, while show needs
  // the diff ones. Not here: -p / --patch for push and save (asks at the terminal).
  f["stash"] = {{{"push", rule("-S --staged -k --keep-index --no-keep-index -u --include-untracked -a --all -q "
                               "--quiet -m= --message= --pathspec-from-file=@ --pathspec-file-nul")},
                 {"save", rule("-k --keep-index --no-keep-index -u --include-untracked -a --all -q --quiet")},
                 {"list", rule(diff_log)},
                 {"show", rule(join({kDiff, "--include-untracked --only-untracked"}))},
                 {"pop", rule("--index -q --quiet")},
                 {"apply", rule("--index -q --quiet")},
                 {"drop", rule("-q --quiet")},
                 {"clear", rule("")},
                 {"branch", rule("")},
                 {"create", rule("")},
                 {"store", rule("-m= --message= -q --quiet")}},
                "push"};
  // git has no subcommand called list; the entry stands for bare "git remote", so that "git remote
  // -v" has a rule. add and set-url take an address as operand, hence their operand kind.
  f["remote"] = {{{"list", rule("-v --verbose")},
                  {"add", rule("-t= -m= -f --tags --no-tags", GitOperands::Remotes)},
                  {"rename", rule("--progress --no-progress")},
                  {"remove", rule("")},
                  {"rm", rule("")},
                  {"set-head", rule("-a --auto -d --delete")},
                  {"set-branches", rule("--add")},
                  {"get-url", rule("--push --all")},
                  {"set-url", rule("--push --add --delete", GitOperands::Remotes)},
                  {"show", rule("-n")},
                  {"prune", rule("-n --dry-run")},
                  {"update", rule("-p --prune")}},
                 "list"};
  // Not here: foreach (runs a command in every submodule).
  f["submodule"] = {
      {{"status", rule("--cached --recursive -q --quiet")},
       {"init", rule("-q --quiet")},
       {"deinit", rule("-f --force --all -q --quiet")},
       {"update", rule("--init --remote -N --no-fetch --checkout --rebase --merge -f --force --recursive --depth= "
                       "--recommend-shallow --no-recommend-shallow -j= --jobs= --single-branch --no-single-branch "
                       "--filter= -q --quiet --progress")},
       {"add", rule("-b= --branch= -f --force --name= --depth= -q --quiet --progress", GitOperands::Remotes)},
       {"summary", rule("--cached --files -n= --summary-limit= --for-status")},
       {"sync", rule("--recursive -q --quiet")},
       {"absorbgitdirs", rule("-q --quiet")},
       {"set-branch", rule("-b= --branch= -d --default")},
       {"set-url", rule("-q --quiet", GitOperands::Remotes)}},
      "status"};
  // --orphan is a bare flag here, whereas checkout and switch take the branch name as its value.
  f["worktree"] = {{{"add", rule("-f --force --detach --checkout --no-checkout --lock --reason= -q --quiet --track "
                                 "--no-track --guess-remote --no-guess-remote -b= -B= --orphan")},
                    {"list", rule("--porcelain -v --verbose -z --expire=")},
                    {"lock", rule("--reason=")},
                    {"unlock", rule("")},
                    {"move", rule("-f --force")},
                    {"prune", rule("-n --dry-run -v --verbose --expire=")},
                    {"remove", rule("-f --force")},
                    {"repair", rule("")}},
                   ""};
  // Not here: run (runs a command at every step), visualize / view.
  f["bisect"] = {{{"start", rule("--term-old= --term-new= --term-bad= --term-good= --no-checkout --first-parent")},
                  {"bad", rule("")},
                  {"good", rule("")},
                  {"new", rule("")},
                  {"old", rule("")},
                  {"skip", rule("")},
                  {"reset", rule("")},
                  {"log", rule("")},
                  {"terms", rule("--term-good --term-bad --term-old --term-new")},
                  {"replay", rule("")}},
                 ""};
  // Not here: --stdin for set and add, which would read the patterns from standard input.
  f["sparse-checkout"] = {
      {{"list", rule("")},
       {"set", rule("--cone --no-cone --sparse-index --no-sparse-index --skip-checks")},
       {"add", rule("--skip-checks")},
       {"reapply", rule("--cone --no-cone --sparse-index --no-sparse-index")},
       {"disable", rule("")},
       {"init", rule("--cone --no-cone --sparse-index --no-sparse-index")}},
      ""};
  // create passes --all, --branches, --since and the like on to the revision walk that picks what
  // goes in; the bundle file itself is an operand.
  f["bundle"] = {{{"create", rule("-q --quiet --progress --all-progress --all-progress-implied --version= --all "
                                  "--branches? --tags? --remotes? --since= --not")},
                  {"verify", rule("-q --quiet")},
                  {"list-heads", rule("")},
                  {"unbundle", rule("--progress")}},
                 ""};
  // show is a log of the reflog, so it takes all options of log and the numeric flag. Not here:
  // expire and delete, which remove entries.
  f["reflog"] = {{{"show", rule(diff_log, GitOperands::Paths, true)},
                  {"list", rule("")},
                  {"exists", rule("")}},
                 "show",
                 true};
  return f;
}

// Built at the first call, once even if threads race, and never freed. Pointers into the table
// therefore hold until the program ends, even while other statics are destroyed.
const std::map<std::string_view, GitCommandRule>& rules() {
  static const auto* table = new std::map<std::string_view, GitCommandRule>(build_rules());
  return *table;
}

// Kept apart from rules(), so looking up a plain command does not build this table.
const std::map<std::string_view, GitCommandFamily>& families() {
  static const auto* table = new std::map<std::string_view, GitCommandFamily>(build_families());
  return *table;
}

}  // namespace

// The options that stand before the command name, as in "git --no-pager log". The vector is built
// once and never freed, so the reference stays valid.
const std::vector<GitOption>& git_global_options() {
  // Not here: -c, -C, --config-env, --git-dir, --work-tree, --exec-path,
  // --bare, --super-prefix: another configuration, repository or program.
  static const auto* list = new std::vector<GitOption>(
      options("-p --paginate -P --no-pager --no-replace-objects --literal-pathspecs --glob-pathspecs "
              "--noglob-pathspecs --icase-pathspecs --no-optional-locks --namespace= --version"));
  return *list;
}

// The name must match exactly, case included. Null also comes back for a command with subcommands,
// such as "stash", so a null here does not yet mean the command is unknown; git_command_family has
// to be asked too.
const GitCommandRule* git_command_rule(std::string_view name) {
  const auto& table = rules();
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// The counterpart for commands with subcommands: "stash" is found here and "commit" gives null. No
// name is in both tables, so the order of asking does not matter.
const GitCommandFamily* git_command_family(std::string_view name) {
  const auto& table = families();
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// Null means the subcommand is not listed. The family's default is not applied here, so a caller
// with no subcommand has to pass the default name itself.
const GitCommandRule* family_rule(const GitCommandFamily& family, std::string_view subcommand) {
  // The binding has to be a reference: the address returned is that of the family's own entry, and
  // a copy would be gone on return.
  for (const auto& [name, rule] : family.subcommands) {
    if (name == subcommand) return &rule;
  }
  return nullptr;
}

// For a name it does not know, git looks for a program called git-merge- plus that name and runs
// it. The strategies here are the ones git carries itself; the match is exact, so "Ours" gives
// false.
bool is_builtin_merge_strategy(std::string_view name) {
  for (std::string_view builtin : {"ort", "recursive", "resolve", "octopus", "ours", "subtree"}) {
    if (name == builtin) return true;
  }
  return false;
}

}  // namespace orvek::tools
