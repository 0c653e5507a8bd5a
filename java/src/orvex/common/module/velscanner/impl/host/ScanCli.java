package orvex.common.module.velscanner.impl.host;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

import orvex.common.module.velscanner.impl.ApkScannerV2;

/**
 * The command-line host, scan-cli: one subcommand per use of the library's native methods.
 *
 * <pre>
 * scan-cli scan APK... --db DB          scan APKs against a database (one engine for all)
 * scan-cli extract APK...               certificate text and classes.dex digests
 * scan-cli check APK... [--kinds K]     the feature check (getOpcode)
 * scan-cli header DB                    the database header
 * scan-cli update DB UPDATE.txt         apply an update text to a database
 * scan-cli create DB UPDATE.txt         make a new database from an update text
 * scan-cli                              the sample: make the sample database, scan the sample APK
 * scan-cli APK DB                       the same as scan APK --db DB
 * </pre>
 *
 * Exit status, as command-line malware scanners have it: 0 nothing found (or, for the
 * commands that find nothing, success), 1 something found (scan only), 2 an error. The user's
 * guide is docs/USAGE.md.
 *
 * System properties: apkscan.library (the library file), the key settings
 * apkscan.formatKeysFile or apkscan.currentFormatKey / apkscan.legacyFormatKey (to write an
 * empty database and to read one back), and for the sample apkscan.sampleUpdate,
 * apkscan.sampleApk and apkscan.workDir (where the sample database is made).
 *
 * {@link #run} does the work and returns the exit status, so that tests call it in their
 * own JVM; {@link #main} calls it and exits with its result.
 */
public final class ScanCli {
    /** Nothing found; or the command did what was asked. */
    public static final int OK = 0;
    /** The scan found something: a verdict record or a side finding. */
    public static final int FOUND = 1;
    /** An error: usage, a missing or unreadable file, a database that does not load, a refusal. */
    public static final int ERROR = 2;

    static final String TOOL = "scan-cli";

    private ScanCli() {
    }

    public static void main(String[] args) {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        int rc = run(args, out, err);
        out.flush();
        err.flush();
        System.exit(rc);
    }

    /** Runs one command line: the output goes to out, the messages to err; returns the exit status. */
    public static int run(String[] args, PrintStream out, PrintStream err) {
        String command = args.length == 0 ? "" : args[0];
        String[] rest = args.length == 0 ? args : Arrays.copyOfRange(args, 1, args.length);
        try {
            switch (command) {
                case "":
                    return Sample.run(out, err);
                case "-h":
                case "--help":
                case "help":
                    if (rest.length > 0 && HELP.containsKey(rest[0])) {
                        out.print(HELP.get(rest[0]));
                    } else {
                        out.print(TOOL_HELP);
                    }
                    return OK;
                case "scan":
                    return ApkCommands.scan(Args.parse(command, rest, Set.of("--json", "--brief"), Set.of("--db")),
                            out, err);
                case "extract":
                    return ApkCommands.extract(Args.parse(command, rest, Set.of("--json"), Set.of()), out, err);
                case "check":
                    return ApkCommands.check(Args.parse(command, rest, Set.of("--json"),
                            Set.of("--kinds", "--simhash-min", "--max-manifest")), out, err);
                case "header":
                    return DbCommands.header(Args.parse(command, rest, Set.of("--json", "--records"), Set.of()),
                            out, err);
                case "update":
                    return DbCommands.update(Args.parse(command, rest, Set.of("--json"), Set.of()), out, err);
                case "create":
                    return DbCommands.create(Args.parse(command, rest, Set.of("--json", "--legacy"), Set.of()),
                            out, err);
                default:
                    // The first form of the tool: scan-cli APK DATABASE.
                    if (args.length == 2 && !command.startsWith("-")) {
                        return ApkCommands.scan(Args.parse("scan", new String[] {args[0], "--db", args[1]},
                                Set.of(), Set.of("--db")), out, err);
                    }
                    err.println(TOOL + ": unknown command '" + command + "'; the commands are scan, extract, check,"
                            + " header, update and create (scan-cli --help)");
                    return ERROR;
            }
        } catch (HelpShown h) {
            out.print(HELP.get(h.command));
            return OK;
        } catch (Failure f) {
            err.println(TOOL + (f.command.isEmpty() ? "" : " " + f.command) + ": " + f.getMessage());
            return ERROR;
        } catch (UnsatisfiedLinkError | NoClassDefFoundError | ExceptionInInitializerError e) {
            // The library did not load, or lacks a method the command needs (check has
            // its own answer for a missing getOpcode).
            String m = String.valueOf(e.getMessage());
            err.println(TOOL + ": the library " + libraryName() + (m.contains("ApkScannerV2.")
                    ? " lacks the native method " + m : " cannot be loaded: " + m));
            return ERROR;
        } catch (RuntimeException e) {
            err.println(TOOL + ": internal error: " + e);
            return ERROR;
        }
    }

    static String libraryName() {
        String p = System.getProperty("apkscan.library");
        // A constant of the class, inlined: naming it does not load the library.
        return p == null || p.isEmpty()
                ? "lib" + ApkScannerV2.LIBRARY_NAME + ".so (from java.library.path)"
                : Paths.get(p).toAbsolutePath().normalize().toString();
    }

    // ------------------------------------------------------------------ failures

    /** A failure that ends the command with a message and exit status 2. */
    static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final String command;

        Failure(String command, String message) {
            super(message);
            this.command = command;
        }
    }

    /** --help given to a subcommand. */
    static final class HelpShown extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final String command;

        HelpShown(String command) {
            super(command);
            this.command = command;
        }
    }

    /** What an I/O failure was, in words (Java's own messages are often the path alone). */
    static String describe(IOException e) {
        if (e instanceof NoSuchFileException) {
            return "no such file or directory: " + e.getMessage();
        }
        if (e instanceof AccessDeniedException) {
            return "permission denied: " + e.getMessage();
        }
        if (e instanceof FileAlreadyExistsException) {
            return "the file exists already: " + e.getMessage();
        }
        if (e instanceof NotDirectoryException) {
            return "not a directory: " + e.getMessage();
        }
        return e.getMessage() == null ? e.toString() : e.getMessage();
    }

    /** Null when the path names a readable regular file, else what is wrong with it. */
    static String fileProblem(Path p) {
        if (!Files.exists(p)) {
            return "no such file";
        }
        if (Files.isDirectory(p)) {
            return "a directory, not a file";
        }
        if (!Files.isRegularFile(p)) {
            return "not a regular file";
        }
        if (!Files.isReadable(p)) {
            return "not readable (permission denied)";
        }
        return null;
    }

    // ------------------------------------------------------------------ arguments

    /** The arguments of one subcommand: positional words, flags and options with a value. */
    static final class Args {
        final String command;
        final List<String> words = new ArrayList<>();
        final Set<String> flags = new HashSet<>();
        final Map<String, String> values = new HashMap<>();

        private Args(String command) {
            this.command = command;
        }

        /**
         * Options may stand anywhere; "--name=value" or "--name value"; "--" ends the options.
         * --help or -h anywhere shows the subcommand's help.
         */
        static Args parse(String command, String[] argv, Set<String> flagNames, Set<String> valueNames) {
            Args a = new Args(command);
            boolean options = true;
            for (int i = 0; i < argv.length; i++) {
                String s = argv[i];
                if (options && s.equals("--")) {
                    options = false;
                } else if (options && (s.equals("--help") || s.equals("-h"))) {
                    throw new HelpShown(command);
                } else if (options && s.startsWith("-") && s.length() > 1) {
                    int eq = s.indexOf('=');
                    String name = eq < 0 ? s : s.substring(0, eq);
                    if (flagNames.contains(name) && eq < 0) {
                        a.flags.add(name);
                    } else if (valueNames.contains(name)) {
                        String v;
                        if (eq >= 0) {
                            v = s.substring(eq + 1);
                        } else if (i + 1 < argv.length) {
                            v = argv[++i];
                        } else {
                            throw a.usage(name + " needs a value");
                        }
                        if (a.values.containsKey(name)) {
                            throw a.usage(name + " given twice");
                        }
                        a.values.put(name, v);
                    } else {
                        throw a.usage("unknown option " + s);
                    }
                } else {
                    a.words.add(s);
                }
            }
            return a;
        }

        boolean flag(String name) {
            return flags.contains(name);
        }

        String value(String name) {
            return values.get(name);
        }

        int intValue(String name, int fallback) {
            String v = values.get(name);
            if (v == null) {
                return fallback;
            }
            try {
                return Integer.parseInt(v.strip());
            } catch (NumberFormatException e) {
                throw usage(name + " takes a 32-bit decimal number, not '" + v + "'");
            }
        }

        Failure usage(String message) {
            return new Failure(command, message + " (" + TOOL + " " + command + " --help)");
        }

        Failure fail(String message) {
            return new Failure(command, message);
        }
    }

    // ------------------------------------------------------------------ help

    static final String TOOL_HELP = String.join("\n",
            "usage: scan-cli COMMAND [ARGUMENTS]   (scan-cli COMMAND --help for one command)",
            "",
            "  scan APK... --db DB [--json] [--brief]",
            "                        scan APKs against the database DB (one engine for all)",
            "  extract APK... [--json]",
            "                        certificate text and classes.dex digests of each APK",
            "  check APK... [--kinds KINDS] [--max-manifest N] [--simhash-min N] [--json]",
            "                        the feature check: method opcode digests, manifest digests",
            "  header DB [--records] [--json]",
            "                        the data version and format version of a database",
            "  update DB UPDATE.txt [--json]",
            "                        apply the update text UPDATE.txt to the database DB",
            "  create DB UPDATE.txt [--legacy] [--json]",
            "                        write a new, empty database DB and apply UPDATE.txt to it",
            "",
            "  scan-cli              with no arguments: make the sample database from",
            "                        sample-update.txt and scan the sample APK with it",
            "  scan-cli APK DB       the same as: scan-cli scan APK --db DB",
            "",
            "Exit status: 0 nothing found (or the command succeeded), 1 something found (scan),",
            "2 an error (usage, a missing or unreadable file, an APK that does not open, a",
            "database that does not load, an update refused in whole or in part).",
            "The user's guide, with the update text format and every status code, is",
            "docs/USAGE.md in the source tree.",
            "");

    static final Map<String, String> HELP = new LinkedHashMap<>();

    static {
        HELP.put("scan", String.join("\n",
                "usage: scan-cli scan APK... --db DB [--json] [--brief]",
                "",
                "Loads the database DB into one scan engine (newObject, initScanner), scans every",
                "APK with it (scanApkBytes) and prints, for each, a first line",
                "  APK: clean | detected: ... | error: ...",
                "and then each field of the result under a readable name, with its raw tag and field",
                "name in brackets (--brief: the first line only). --json prints one JSON object per",
                "APK instead: {\"apk\", \"outcome\" (clean, detected or error), \"error\", \"scanStatus\",",
                "\"result\" (every field of the VelScanResult under its raw name)}.",
                "",
                "An APK that does not exist, or whose archive the library could not open (the scan",
                "left its size at 0 and found no certificate, digest or package name), is an error.",
                "",
                "Exit status: 0 every APK clean; 1 at least one detected (a verdict record or a side",
                "finding) and no error; 2 the database does not load, or at least one APK could not",
                "be scanned (the other APKs are still scanned and reported).",
                ""));
        HELP.put("extract", String.join("\n",
                "usage: scan-cli extract APK... [--json]",
                "",
                "Runs the extraction (extractApkInfo) on each APK: the certificate text (MD5 of every",
                "certificate of every .RSA/.DSA signature block; ',' between certificates, ';'",
                "between blocks) and the classes.dex digests (base64 SHA-1: the MANIFEST.MF digest",
                "when it lists the one classes.dex, else the digests of at most five entries named",
                "classes.dex). --json: one object per APK {\"apk\", \"outcome\" (extracted or error),",
                "\"error\", \"extractStatus\", \"certMd5\", \"dexDigests\"}.",
                "",
                "When both come back empty the host asks a scan with an empty engine whether the",
                "archive opened at all: if it did not, the APK is an error.",
                "",
                "Exit status: 0 every APK extracted; 2 at least one missing or not opened.",
                ""));
        HELP.put("check", String.join("\n",
                "usage: scan-cli check APK... [--kinds KINDS] [--max-manifest N] [--simhash-min N] [--json]",
                "",
                "Runs the feature check (getOpcode) on each APK. KINDS is a comma-separated list of",
                "KIND or KIND=LIMIT (default: opcodes,manifest):",
                "  opcodes, 12    the distinct MD5 digests of method opcode sequences of classes.dex,",
                "                 at most LIMIT of them (default 1000)",
                "  manifest, 20   the first LIMIT decoded entry digests of META-INF/MANIFEST.MF",
                "                 (default 100), or their SimHash (kind 40, see --simhash-min)",
                "  NUMBER         any other kind code, sent as it stands (the library ignores it)",
                "--max-manifest N  most manifest digests collected (maxManifestDigests, default 100)",
                "--simhash-min N   least number of collected digests for which the SimHash is",
                "                  answered instead of the list (simHashMinDigests, default 0: the",
                "                  SimHash whenever one digest was collected; above --max-manifest:",
                "                  never, the list instead)",
                "--json: one object per APK {\"apk\", \"outcome\" (checked or error), \"error\", \"status\",",
                "\"dexCode\", \"manifestCode\", \"response\" {\"rspValue0\", \"results\" (kind code to",
                "hexadecimal digests), \"manifestDigestCount\", \"resultCode\"}}.",
                "",
                "Exit status: 0 every APK checked (a kind that found nothing is reported, not an",
                "error); 2 an APK missing, not named *.apk, not opened, a failure of the library, or a",
                "library without the feature check.",
                ""));
        HELP.put("header", String.join("\n",
                "usage: scan-cli header DB [--records] [--json]",
                "",
                "Reads the 28-byte header of the database DB (nativeLoadZkfHeaderBytes): its data",
                "version and format version (4: the current format; any other value: the legacy",
                "format). It reads nothing past the header, so a database made under other keys still",
                "answers. --records also reads the whole file with the host's reader (this build's",
                "keys) and lists its records. --json: one object {\"database\", \"status\",",
                "\"dataVersion\", \"formatVersion\", \"clientValue2\", \"records\"}.",
                "",
                "Exit status: 0 the header (and the records) were read; 2 otherwise.",
                ""));
        HELP.put("update", String.join("\n",
                "usage: scan-cli update DB UPDATE.txt [--json]",
                "",
                "Applies the update text UPDATE.txt to the database DB in place",
                "(nativeUpdateMalwareInfoBytes). The update's status decides the message: 0 applied",
                "and saved, -1 the database does not open, -2 it does not load (damaged, or made",
                "under other keys) or could not be saved whole. After status 0 the host reads the",
                "database back and reports how many records it holds and, entry by entry, which",
                "entries of the text left no trace in it (the library drops an entry whose feature it",
                "cannot store, without a status). The text format is in docs/USAGE.md.",
                "--json: one object {\"database\", \"updateFile\", \"status\", \"applied\", \"records\",",
                "\"recordIds\", \"dataVersion\", \"formatVersion\", \"entries\": [{\"entry\", \"line\", \"id\",",
                "\"operation\", \"trace\", \"note\"}], \"untraced\", \"error\"}.",
                "",
                "Exit status: 0 every entry took effect; 2 the update file is missing or does not",
                "parse, the update failed, or an entry left no trace.",
                ""));
        HELP.put("create", String.join("\n",
                "usage: scan-cli create DB UPDATE.txt [--legacy] [--json]",
                "",
                "Makes a new database: writes an empty database file DB (the current format 4, or",
                "with --legacy the legacy format 3) under this build's keys, then applies the update",
                "text UPDATE.txt to it through the library, and reports as update does. DB must not",
                "exist yet. When the update fails the empty file is removed again.",
                "",
                "Exit status: as for update; 2 also when DB exists already.",
                ""));
    }

    // ------------------------------------------------------------------ the sample

    /** No arguments: the sample database from the sample update, then a scan of the sample APK. */
    static final class Sample {
        private Sample() {
        }

        static int run(PrintStream out, PrintStream err) {
            Path update = Paths.get(property("apkscan.sampleUpdate"));
            Path apk = Paths.get(property("apkscan.sampleApk"));
            String workDir = System.getProperty("apkscan.workDir");
            Path db;
            try {
                Path dir = workDir == null || workDir.isEmpty() ? Files.createTempDirectory("scan-cli")
                        : Files.createDirectories(Paths.get(workDir));
                db = dir.resolve("sample.db");
                Files.deleteIfExists(db);
            } catch (IOException e) {
                throw new Failure("", "cannot prepare the sample database: " + describe(e));
            }
            out.println("sample: the database " + db + " from " + update + ", then a scan of " + apk);
            out.println();
            int made = DbCommands.create(Args.parse("create", new String[] {db.toString(), update.toString()},
                    Set.of(), Set.of()), out, err);
            if (made != OK) {
                throw new Failure("", "the sample database could not be made");
            }
            out.println();
            int scanned = ApkCommands.scan(Args.parse("scan", new String[] {apk.toString(), "--db", db.toString()},
                    Set.of(), Set.of("--db")), out, err);
            // The sample demonstrates a scan: a detection is its expected outcome, not a failure.
            return scanned == ERROR ? ERROR : OK;
        }

        private static String property(String name) {
            String v = System.getProperty(name);
            if (v == null || v.isEmpty()) {
                throw new Failure("", "the sample needs the system property " + name
                        + " (the scan-cli launcher sets it)");
            }
            return v;
        }
    }
}
