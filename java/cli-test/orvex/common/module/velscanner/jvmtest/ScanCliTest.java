package orvex.common.module.velscanner.jvmtest;

import static orvex.common.module.velscanner.impl.codec.Check.eq;
import static orvex.common.module.velscanner.impl.codec.Check.fail;
import static orvex.common.module.velscanner.impl.codec.Check.isTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import orvex.common.module.velscanner.impl.ApkScannerV2;
import orvex.common.module.velscanner.impl.ResultHolder;
import orvex.common.module.velscanner.impl.codec.Check;
import orvex.common.module.velscanner.impl.db.DbFile;
import orvex.common.module.velscanner.impl.db.MalwareRecord;
import orvex.common.module.velscanner.impl.host.ScanCli;

/**
 * The command-line host through its entry point: every subcommand on the fixture APKs and on
 * databases made here, every error path with its message and exit status, and the --json
 * output parsed back. ScanCli.run is main without System.exit: the same arguments, the
 * same output, the exit status returned.
 *
 * Usage: ScanCliTest [--require-opcode] LIBRARY FIXTURE_DIR SCRATCH_DIR SAMPLE_UPDATE
 * The key settings come from the system properties, as for the other JVM tests.
 */
public final class ScanCliTest {
    private static Path fixtures;
    private static Path scratch;
    private static int counter;
    private static boolean hasOpcode;
    private static Check t;

    public static void main(String[] argv) throws Exception {
        boolean requireOpcode = argv.length > 0 && argv[0].equals("--require-opcode");
        String[] args = requireOpcode ? Arrays.copyOfRange(argv, 1, argv.length) : argv;
        if (args.length != 4) {
            System.err.println("usage: ScanCliTest [--require-opcode] LIBRARY FIXTURE_DIR SCRATCH_DIR SAMPLE_UPDATE");
            System.exit(2);
        }
        System.setProperty(ApkScannerV2.LIBRARY_PROPERTY, Paths.get(args[0]).toAbsolutePath().toString());
        fixtures = Paths.get(args[1]).toAbsolutePath();
        scratch = Files.createTempDirectory(Files.createDirectories(Paths.get(args[2]).toAbsolutePath()), "cli");
        System.setProperty("apkscan.sampleUpdate", Paths.get(args[3]).toAbsolutePath().toString());
        System.setProperty("apkscan.sampleApk", fixture("basic.apk").toString());
        System.setProperty("apkscan.workDir", scratch.resolve("sample").toString());
        hasOpcode = exportsOpcode();

        t = new Check();
        t.test("--help of the tool and of every subcommand; usage errors", ScanCliTest::help);
        t.test("no arguments: the sample database and the sample scan", ScanCliTest::sample);
        t.test("create and header: every feature kind, both formats, --records, --json", ScanCliTest::createAndHeader);
        t.test("scan: every feature kind on the fixtures, many APKs with one engine, exit 0 and 1",
            ScanCliTest::scanRules);
        t.test("scan --json against the tools' facts of every fixture", ScanCliTest::scanJsonFacts);
        t.test("scan errors: missing, truncated, empty, text and unopenable APKs", ScanCliTest::scanErrors);
        t.test("scan errors: missing, truncated and wrong-key databases", ScanCliTest::databaseErrors);
        t.test("update: add, replace, delete, superseded entries and read-back", ScanCliTest::updateCycle);
        t.test("update errors: missing and unparsable texts, refused entries, wrong-key and missing databases",
            ScanCliTest::updateErrors);
        t.test("extract: fixtures, --json, errors", ScanCliTest::extract);
        if (hasOpcode) {
            t.test("check: the feature check on the fixtures, --json, errors", ScanCliTest::checkWithOpcode);
        } else if (requireOpcode) {
            t.test("check: the library must export getOpcode", () -> fail("getOpcode is not exported"));
        } else {
            t.test("check: a library without getOpcode is reported, exit 2", ScanCliTest::checkWithoutOpcode);
        }
        int rc = t.finish();
        if (rc == 0) {
            JvmIntegrationTest.deleteTree(scratch);
        }
        System.exit(rc);
    }

    // ---------------------------------------------------------------- helpers

    static boolean exportsOpcode() {
        try {
            ApkScannerV2.getOpcode(new byte[0], new ResultHolder());
            return true;
        } catch (UnsatisfiedLinkError e) {
            return false;
        }
    }

    static Path fixture(String name) {
        return fixtures.resolve(name);
    }

    static String fx(String name) {
        return fixture(name).toString();
    }

    static Path scratchFile(String name) {
        return scratch.resolve((counter++) + "-" + name);
    }

    /** One run of the host: its exit status, its output and its messages. */
    static final class Run {
        final String[] args;
        int rc;
        String out;
        String err;

        Run(String[] args) {
            this.args = args;
        }

        /** The lines of the output, each parsed as one JSON object. */
        List<Map<String, Object>> json() {
            List<Map<String, Object>> l = new ArrayList<>();
            for (String line : out.split("\n")) {
                if (!line.isEmpty()) {
                    l.add(JsonParser.object(line));
                }
            }
            return l;
        }

        Map<String, Object> oneJson() {
            List<Map<String, Object>> l = json();
            eq(1, l.size(), what() + " JSON objects");
            return l.get(0);
        }

        String what() {
            return "scan-cli " + String.join(" ", args);
        }

        Run expect(int status) {
            if (rc != status) {
                fail(what() + ": exit status " + rc + ", expected " + status + "\n--- out\n" + out + "--- err\n" + err);
            }
            return this;
        }

        Run outHas(String text) {
            isTrue(out.contains(text), what() + ": output lacks <" + text + ">:\n" + out);
            return this;
        }

        Run outLacks(String text) {
            isTrue(!out.contains(text), what() + ": output has <" + text + ">:\n" + out);
            return this;
        }

        Run errHas(String text) {
            isTrue(err.contains(text), what() + ": messages lack <" + text + ">:\n" + err);
            return this;
        }

        Run errEmpty() {
            isTrue(err.isEmpty(), what() + ": unexpected messages:\n" + err);
            return this;
        }
    }

    static Run cli(String... args) {
        ByteArrayOutputStream o = new ByteArrayOutputStream();
        ByteArrayOutputStream e = new ByteArrayOutputStream();
        Run r = new Run(args);
        try (PrintStream po = new PrintStream(o, true, StandardCharsets.UTF_8);
             PrintStream pe = new PrintStream(e, true, StandardCharsets.UTF_8)) {
            r.rc = ScanCli.run(args, po, pe);
        }
        r.out = o.toString(StandardCharsets.UTF_8);
        r.err = e.toString(StandardCharsets.UTF_8);
        return r;
    }

    static Path text(String name, String... lines) throws IOException {
        Path p = scratchFile(name);
        Files.write(p, (String.join("\n", lines) + "\n").getBytes(StandardCharsets.UTF_8));
        return p;
    }

    static long num(Object o) {
        return ((Number) o).longValue();
    }

    @SuppressWarnings("unchecked")
    static Map<String, Object> map(Object o) {
        return (Map<String, Object>) o;
    }

    @SuppressWarnings("unchecked")
    static List<Object> list(Object o) {
        return (List<Object>) o;
    }

    static Facts facts(String apk) throws IOException {
        return Facts.read(fixtures.resolve("expected").resolve(apk.replaceAll("\\.apk$", "")).resolve("facts.txt"));
    }

    // ---------------------------------------------------------------- the update texts

    /** The certificate text of chain.apk: three certificates of one block, in the block's order. */
    static final String CHAIN_TEXT = "FFA220F09224423D9F91B823D1EA5236,FD2B2F39BE38A0A82F48AF704437BCC9,"
            + "D8CABBAFAB966BE9AEBA5ECA3A71761F";

    /** One record per feature kind (and per limit of the scan), all side findings but one verdict. */
    static Path rules() throws IOException {
        List<String> strings = Files.readAllLines(fixtures.resolve("expected/basic/classes.dex.strings"));
        String kept63 = strings.stream().filter(s -> s.startsWith("kept-63-bytes/")).findFirst().get();
        String blanked64 = strings.stream().filter(s -> s.startsWith("blanked-64-bytes/")).findFirst().get();
        eq(63, kept63.length(), "the 63-byte string");
        eq(64, blanked64.length(), "the 64-byte string");
        int nodexSize = facts("nodex.apk").getInt("file_size");
        return text("rules.txt",
            "# every feature kind once; record 100 is the one verdict record",
            "dataVersion 42",
            "record 100", "recordType 3", "priority 5", "text5 Rule.Verdict.Basic", "text6 package com.example.basic",
            "feature PackageName com.example.basic",
            "record 1", "recordType 7", "text5 Rule.PackageName",
            "feature PackageName com.example.multidex|com.example.nothing",
            "record 2", "recordType 7", "text5 Rule.CertMd5",
            "feature CertMd5 " + CHAIN_TEXT.toLowerCase(java.util.Locale.ROOT),
            "record 3", "recordType 7", "text5 Rule.ApkSize",
            "feature ApkSize " + nodexSize + "|1",
            "record 4", "recordType 7", "text5 Rule.ClassPrefix",
            "feature ClassPrefix com.evil.payload.",
            "record 5", "recordType 7", "text5 Rule.ClassSuffix",
            "feature ClassSuffix .Part1",
            "record 6", "recordType 7", "text5 Rule.ClassPrefix.SecondImage",
            "feature ClassPrefix com.evil.loader",
            "record 7", "recordType 7", "text5 Rule.ZipEntry",
            "feature ZipEntry classes.dex|1388|C5E266DB",
            "record 8", "recordType 7", "text5 Rule.ConstantString",
            "feature ConstantString zx81-premium-sms",
            "record 9", "recordType 7", "text5 Rule.ConstantString.64",
            "feature ConstantString " + blanked64,
            "record 10", "recordType 7", "text5 Rule.ApkVersion",
            "feature ApkVersion 700-700|5",
            "record 11", "recordType 7", "text5 Rule.MinClassSuffix",
            "feature MinClassSuffix 2|.Image1|.Image2|.Image3",
            "record 12", "recordType 7", "text5 Rule.ConstantString.63",
            "feature ConstantString " + kept63,
            "record 13", "recordType 7", "text5 Rule.ConstantString.SixthImage",
            "feature ConstantString seven-image-6",
            "record 14", "recordType 7", "text5 Rule.ConstantString.FifthImage",
            "feature ConstantString seven-image-5",
            "record 15", "recordType 7", "text5 Rule.Escapes",
            "feature ConstantString a\\|b|c\\\\d");
    }

    static Path rulesDb() throws IOException {
        Path db = scratchFile("rules.db");
        cli("create", db.toString(), rules().toString()).expect(0).errEmpty();
        return db;
    }

    // ---------------------------------------------------------------- cases

    static void help() throws Exception {
        for (String h : new String[] {"--help", "-h", "help"}) {
            cli(h).expect(0).outHas("usage: scan-cli COMMAND").outHas("Exit status: 0 nothing found").errEmpty();
        }
        for (String c : new String[] {"scan", "extract", "check", "header", "update", "create"}) {
            cli(c, "--help").expect(0).outHas("usage: scan-cli " + c).outHas("Exit status").errEmpty();
            cli("help", c).expect(0).outHas("usage: scan-cli " + c);
            // --help wins wherever it stands, before any file is looked at.
            cli(c, "/nonexistent", "-h").expect(0).outHas("usage: scan-cli " + c);
        }
        cli("frobnicate").expect(2).errHas("unknown command 'frobnicate'");
        cli("scan", fx("basic.apk")).expect(2).errHas("--db DB names the database").errHas("scan-cli scan --help");
        cli("scan", "--db", "x.db").expect(2).errHas("no APK named");
        cli("scan", fx("basic.apk"), "--db").expect(2).errHas("--db needs a value");
        cli("scan", fx("basic.apk"), "--db", "a", "--db", "b").expect(2).errHas("--db given twice");
        cli("scan", fx("basic.apk"), "--db", "a", "--frob").expect(2).errHas("unknown option --frob");
        cli("extract").expect(2).errHas("no APK named");
        cli("header").expect(2).errHas("no database named");
        cli("header", "a", "b").expect(2).errHas("one database at a time");
        cli("update", "a").expect(2).errHas("update takes a database and an update text");
        cli("create", "a", "b", "c").expect(2).errHas("create takes a database");
        cli("check", fx("basic.apk"), "--kinds", "frob").expect(2).errHas("unknown kind 'frob'");
        cli("check", fx("basic.apk"), "--kinds", "opcodes=x").expect(2).errHas("must be a 32-bit decimal number");
        cli("check", fx("basic.apk"), "--kinds", "opcodes,12").expect(2).errHas("given twice");
        cli("check", fx("basic.apk"), "--max-manifest", "many").expect(2).errHas("--max-manifest takes");
    }

    static void sample() throws Exception {
        Run r = cli().expect(0).errEmpty();
        r.outHas("create ").outHas("3 entries, dataVersion 20261227")
            .outHas("status 0: the library applied the update and saved the database")
            .outHas("the database now holds 3 records (ids 100, 200, 300)")
            .outHas(fx("basic.apk") + ": detected: record 100 \"Sample.Dex.Holder\" (type 3); side finding: record 200"
                + " \"Sample.Manifest.Holder\" (type 7)")
            .outHas("[6 text5]").outHas("[0.2 apkKey.certMd5]");
        // Again: the sample database is made anew each time.
        cli().expect(0).outHas("the database now holds 3 records");
    }

    static void createAndHeader() throws Exception {
        Path db = rulesDb();
        Run h = cli("header", db.toString()).expect(0).errEmpty();
        h.outHas("data version").outHas("[0 dataVersion]").outHas("42").outHas("4 (the current format)");
        Map<String, Object> j = cli("header", db.toString(), "--json", "--records").expect(0).oneJson();
        eq(0L, num(j.get("status")), "header status");
        eq(42L, num(j.get("dataVersion")), "dataVersion");
        eq(4L, num(j.get("formatVersion")), "formatVersion");
        eq(2L, num(j.get("clientValue2")), "clientValue2");
        List<Object> recs = list(j.get("records"));
        eq(16, recs.size(), "records of the rules");
        Set<Long> ids = new TreeSet<>();
        for (Object o : recs) {
            ids.add(num(map(o).get("id")));
        }
        eq(new TreeSet<>(List.of(1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L, 12L, 13L, 14L, 15L, 100L)), ids, "ids");
        // The escape rule of ConstantString: 'a\|b' is one string holding '|', 'c\\d' one with a '\'.
        String escapes = null;
        for (Object o : recs) {
            if (num(map(o).get("id")) == 15) {
                escapes = (String) map(list(map(o).get("features")).get(0)).get("feature");
            }
        }
        eq("ConstantString [a|b, c\\d]", escapes, "the strings stored for 'a\\|b|c\\\\d'");

        // The text form of --records lists the records, the host reading the file itself.
        cli("header", db.toString(), "--records").expect(0).outHas("records (host's reader)")
            .outHas("record 15 type 7").outHas("ZipEntry {name=classes.dex, size=1388, crc=C5E266DB}");

        // --legacy: the legacy body format, which scans as well.
        Path legacy = scratchFile("legacy.db");
        Run c = cli("create", legacy.toString(), rules().toString(), "--legacy").expect(0).errEmpty();
        c.outHas("format 3, the legacy format").outHas("the database now holds 16 records");
        eq(3L, num(cli("header", legacy.toString(), "--json").expect(0).oneJson().get("formatVersion")), "legacy format");
        cli("scan", fx("basic.apk"), "--db", legacy.toString(), "--brief").expect(1)
            .outHas("detected: record 100 \"Rule.Verdict.Basic\"");

        // create refuses an existing file and leaves it alone.
        byte[] before = Files.readAllBytes(db);
        cli("create", db.toString(), rules().toString()).expect(2).errHas("exists already");
        isTrue(Arrays.equals(before, Files.readAllBytes(db)), "the existing database is unchanged");
        // create in a missing folder: nothing made.
        cli("create", scratch.resolve("no/such/dir/x.db").toString(), rules().toString()).expect(2)
            .errHas("cannot write").errHas("no such file or directory");

        // create --json, parsed back.
        Path j2 = scratchFile("json.db");
        Map<String, Object> cj = cli("create", j2.toString(), rules().toString(), "--json").expect(0).oneJson();
        eq(Boolean.TRUE, cj.get("created"), "created");
        eq(Boolean.TRUE, cj.get("applied"), "applied");
        eq(0L, num(cj.get("status")), "status");
        eq(16L, num(cj.get("records")), "records");
        eq(16, list(cj.get("entries")).size(), "entries");
        eq(List.of(), cj.get("untraced"), "untraced");
        for (Object e : list(cj.get("entries"))) {
            eq("stored", map(e).get("trace"), "trace of entry " + map(e).get("entry"));
        }
    }

    /**
     * The side findings of each fixture under the rules (in the library's order: descending
     * record index, and the records of an updated database are in id order), and its verdict.
     */
    static void scanRules() throws Exception {
        Path db = rulesDb();
        Object[][] expected = {
            {"basic.apk", 100, List.of(12, 8, 7, 4)},
            {"unsigned.apk", 0, List.of(12, 8, 7, 4)},
            {"multidex.apk", 0, List.of(5, 1)},
            {"chain.apk", 0, List.of(12, 8, 7, 4, 2)},
            {"nodex.apk", 0, List.of(3)},
            {"sevendex.apk", 0, List.of(10)},
            {"dupdex.apk", 0, List.of(14, 11, 10)},
        };
        List<String> args = new ArrayList<>(List.of("scan", "--json", "--db", db.toString()));
        for (Object[] e : expected) {
            args.add(fx((String) e[0]));
        }
        Run r = cli(args.toArray(new String[0])).expect(1).errEmpty();
        List<Map<String, Object>> objs = r.json();
        eq(expected.length, objs.size(), "one object per APK");
        for (int i = 0; i < expected.length; i++) {
            Map<String, Object> o = objs.get(i);
            String name = (String) expected[i][0];
            eq(fx(name), o.get("apk"), "apk of object " + i);
            eq("detected", o.get("outcome"), name + " outcome");
            Map<String, Object> res = map(o.get("result"));
            eq((long) (int) expected[i][1], num(res.get("recordId")), name + " verdict record");
            eq((int) expected[i][1] == 0 ? 1L : 3L, num(res.get("recordType")), name + " verdict type");
            List<Long> side = new ArrayList<>();
            for (Object m : list(res.get("matchedRecords"))) {
                side.add(num(map(m).get("recordId")));
                eq(7L, num(map(m).get("recordType")), name + " side finding type");
            }
            List<Long> want = new ArrayList<>();
            for (Object id : (List<?>) expected[i][2]) {
                want.add((long) (int) id);
            }
            eq(want, side, name + " side findings");
        }

        // The readable form of the same scan: a first line per APK, then the named fields.
        Run text = cli("scan", fx("basic.apk"), fx("nodex.apk"), "--db", db.toString()).expect(1).errEmpty();
        text.outHas(fx("basic.apk") + ": detected: record 100 \"Rule.Verdict.Basic\" (type 3); side findings: record 12")
            .outHas(fx("nodex.apk") + ": detected: no verdict record; side finding: record 3 \"Rule.ApkSize\"")
            .outHas("  verdict record name            [6 text5]                      \"Rule.Verdict.Basic\"")
            .outHas("  package name                   [0.0 apkKey.packageName]       \"com.example.basic\"")
            .outHas("  version code                   [0.4 apkKey.versionCode]       42")
            .outHas("[12[0].0 recordId]")
            .outHas("none: no record decided it (type 1, id 0)");
        Run brief = cli("scan", "--brief", fx("basic.apk"), fx("nodex.apk"), "--db", db.toString()).expect(1);
        eq(2, brief.out.split("\n").length, "--brief: one line per APK");

        // Clean: a database whose one record matches nothing; exit 0.
        Path none = scratchFile("none.db");
        cli("create", none.toString(), text("none.txt", "record 300", "recordType 3", "text5 Never",
            "feature PackageName invalid.never.matches").toString()).expect(0);
        Run clean = cli("scan", fx("basic.apk"), fx("multidex.apk"), "--db", none.toString()).expect(0).errEmpty();
        clean.outHas(fx("basic.apk") + ": clean (no record matched)").outHas(fx("multidex.apk") + ": clean");
        List<Map<String, Object>> cj = cli("scan", "--json", fx("basic.apk"), "--db", none.toString()).expect(0).json();
        eq("clean", cj.get(0).get("outcome"), "clean outcome");
        eq(0L, num(cj.get(0).get("scanStatus")), "scan status");

        // The first form of the tool: scan-cli APK DATABASE.
        cli(fx("basic.apk"), db.toString()).expect(1).outHas("detected: record 100");
        cli(fx("basic.apk"), none.toString()).expect(0).outHas("clean");
    }

    /** Every fixture's scan, as JSON, against what the Android tools report about it. */
    static void scanJsonFacts() throws Exception {
        Path db = scratchFile("empty.db");
        cli("create", db.toString(), text("empty.txt", "dataVersion 1").toString()).expect(0)
            .outHas("the database now holds 0 records");
        List<String> names = new ArrayList<>();
        try (var s = Files.list(fixtures.resolve("expected"))) {
            s.filter(Files::isDirectory).forEach(p -> names.add(p.getFileName().toString()));
        }
        names.sort(null);
        isTrue(names.size() >= 10, "fixture facts found");
        List<String> args = new ArrayList<>(List.of("scan", "--db", db.toString(), "--json"));
        for (String n : names) {
            args.add(fx(n + ".apk"));
        }
        List<Map<String, Object>> objs = cli(args.toArray(new String[0])).expect(0).errEmpty().json();
        eq(names.size(), objs.size(), "objects");
        // The whole certificate text of each sound fixture (name, tab, text), blocks in slot order.
        Map<String, String> certTexts = new java.util.TreeMap<>();
        for (String line : Files.readAllLines(fixtures.resolve("expected/cert_text.tsv"), StandardCharsets.UTF_8)) {
            int tab = line.indexOf('\t');
            if (tab > 0) {
                certTexts.put(line.substring(0, tab), line.substring(tab + 1));
            }
        }
        for (int i = 0; i < names.size(); i++) {
            Facts f = facts(names.get(i) + ".apk");
            Map<String, Object> res = map(objs.get(i).get("result"));
            Map<String, Object> key = map(res.get("apkKey"));
            String what = names.get(i);
            eq("clean", objs.get(i).get("outcome"), what + " outcome");
            eq(f.get("package"), key.get("packageName"), what + " package");
            eq((long) f.getInt("versionCode"), num(key.get("versionCode")), what + " versionCode");
            eq((long) f.getInt("file_size"), num(key.get("apkSize")), what + " size");
            eq(JvmIntegrationTest.DIGEST_OVERRIDES.getOrDefault(what + ".apk", f.expectedDexDigests()),
                res.get("dexDigests"), what + " digests");
            String cert = (String) key.get("certMd5");
            if (certTexts.containsKey(what)) {
                eq(certTexts.get(what), cert, what + " certificate text");
            } else {
                List<String> blocks = cert.isEmpty() ? List.of() : Arrays.asList(cert.split(";", -1));
                eq(new HashSet<>(f.expectedCertBlocks()), new HashSet<>(blocks), what + " certificate blocks");
            }
        }
    }

    static void scanErrors() throws Exception {
        Path db = rulesDb();
        Path truncated = scratchFile("truncated.apk");
        byte[] basic = Files.readAllBytes(fixture("basic.apk"));
        Files.write(truncated, Arrays.copyOf(basic, basic.length / 2));
        Path empty = scratchFile("empty.apk");
        Files.write(empty, new byte[0]);
        Path textFile = scratchFile("text.apk");
        Files.write(textFile, "this is not an archive\n".getBytes(StandardCharsets.US_ASCII));
        String missing = scratch.resolve("missing.apk").toString();
        String dir = scratch.toString();

        String notOpened = ": error: the archive did not open";
        for (String bad : new String[] {truncated.toString(), empty.toString(), textFile.toString(),
            fx("bad_21_bytes.apk"), fx("bad_empty.apk"), fx("bad_truncated_cd.apk"), fx("bad_cd_offset.apk"),
            fx("bad_not_local.apk")}) {
            cli("scan", bad, "--db", db.toString()).expect(2).outHas(bad + notOpened)
                .errHas("scan-cli scan: 1 of 1 APK could not be scanned");
        }
        cli("scan", missing, "--db", db.toString()).expect(2).outHas(missing + ": error: no such file");
        cli("scan", dir, "--db", db.toString()).expect(2).outHas(dir + ": error: a directory, not a file");

        // Errors do not stop the other APKs, and an error outranks a detection in the status.
        Run mixed = cli("scan", fx("basic.apk"), missing, truncated.toString(), fx("multidex.apk"), "--db",
            db.toString()).expect(2);
        mixed.outHas(fx("basic.apk") + ": detected").outHas(fx("multidex.apk") + ": detected")
            .outHas(missing + ": error: no such file").outHas(truncated + notOpened)
            .errHas("2 of 4 APKs could not be scanned");
        List<Map<String, Object>> j = cli("scan", "--json", fx("basic.apk"), missing, truncated.toString(), "--db",
            db.toString()).expect(2).json();
        eq(3, j.size(), "one object per APK, errors included");
        eq("detected", j.get(0).get("outcome"), "first");
        eq("error", j.get(1).get("outcome"), "missing");
        eq("no such file", j.get(1).get("error"), "missing message");
        eq("error", j.get(2).get("outcome"), "truncated");
        isTrue(((String) j.get(2).get("error")).startsWith("the archive did not open"), "truncated message");
        // The result that told it: size 0, nothing filled in.
        Map<String, Object> key = map(map(j.get(2).get("result")).get("apkKey"));
        eq(0L, num(key.get("apkSize")), "size of an unopened archive");
        eq("", key.get("certMd5"), "certificate of an unopened archive");
        eq("", map(j.get(2).get("result")).get("dexDigests"), "digests of an unopened archive");

        // Archives that open although parts of them are broken are scanned, not errors.
        for (String opens : new String[] {"bad_dex_empty.apk", "bad_manifest_truncated.apk", "bad_sig_garbage.apk",
            "bad_size_4g.apk", "nodex.apk", "unsigned.apk"}) {
            Run r = cli("scan", "--brief", fx(opens), "--db", db.toString());
            isTrue(r.rc == 0 || r.rc == 1, opens + " scans: " + r.out + r.err);
            r.outLacks("error");
        }
    }

    /** A database written under keys other than the build's. */
    static Path wrongKeyDb() throws IOException {
        Path p = scratchFile("wrong-key.db");
        DbFile.writeEmpty(p, DbFile.CURRENT_FORMAT, 9, "other-key-000000", "another-legacy-key-of-28-chs");
        return p;
    }

    static void databaseErrors() throws Exception {
        String missing = scratch.resolve("missing.db").toString();
        cli("scan", fx("basic.apk"), "--db", missing).expect(2)
            .outHas(fx("basic.apk") + ": error: not scanned (the database does not load)")
            .errHas("the database " + missing + " does not load: status -1: the file does not open");
        Path truncated = scratchFile("truncated.db");
        Files.write(truncated, Arrays.copyOf(Files.readAllBytes(rulesDb()), 40));
        cli("scan", fx("basic.apk"), "--db", truncated.toString()).expect(2)
            .errHas("does not load: status -2: the file is too short (under 29 bytes) or its body does not decode");
        Path wrong = wrongKeyDb();
        Run r = cli("scan", "--json", fx("basic.apk"), fx("nodex.apk"), "--db", wrong.toString()).expect(2);
        List<Map<String, Object>> j = r.json();
        eq(2, j.size(), "one object per APK");
        for (Map<String, Object> o : j) {
            eq("error", o.get("outcome"), "outcome");
            isTrue(((String) o.get("error")).contains("status -2"), "message: " + o.get("error"));
        }
        r.errHas("made under other keys than this build's");

        // The header answers for a wrong-key database (it reads only the header) ...
        cli("header", wrong.toString()).expect(0).outHas("[0 dataVersion]").outHas(" 9");
        // ... but its records do not read.
        cli("header", wrong.toString(), "--records").expect(2).errHas("the host cannot read the records")
            .errHas("other keys");
        cli("header", missing).expect(2).errHas("status -1: the file does not open");
        Path short28 = scratchFile("short.db");
        Files.write(short28, new byte[20]);
        Map<String, Object> hj = cli("header", short28.toString(), "--json").expect(2).oneJson();
        eq(-2L, num(hj.get("status")), "status of a 20-byte file");
        isTrue(((String) hj.get("error")).contains("shorter than the 28-byte header"), "message " + hj.get("error"));
    }

    static void updateCycle() throws Exception {
        Path db = scratchFile("cycle.db");
        cli("create", db.toString(), text("one.txt", "dataVersion 1", "record 5", "recordType 3", "text5 Five",
            "feature PackageName com.example.basic", "record 6", "recordType 7", "text5 Six",
            "feature ZipEntry classes.dex|*|*").toString()).expect(0);
        cli("scan", "--brief", fx("basic.apk"), "--db", db.toString()).expect(1)
            .outHas("detected: record 5 \"Five\" (type 3); side finding: record 6 \"Six\" (type 7)");

        Path upd = text("two.txt",
            "dataVersion 2",
            "# replace 5, delete 6, add 7 and then replace it within the same update",
            "record 5", "recordType 3", "text5 Five.Replaced", "feature PackageName com.example.basic",
            "record 6", "operation delete",
            "record 7", "recordType 3", "text5 Seven.First", "feature PackageName nobody",
            "record 7", "recordType 3", "text5 Seven.Second", "feature PackageName nobody.either",
            "record 8", "operation delete");
        Run u = cli("update", db.toString(), upd.toString()).expect(0).errEmpty();
        u.outHas("update " + db + " with " + upd + ": 5 entries, dataVersion 2")
            .outHas("status 0: the library applied the update and saved the database")
            .outHas("the database now holds 2 records (ids 5, 7), dataVersion 2")
            .outHas("entry 1 (line 3), add record 5: stored (it replaced the record with this id)")
            .outHas("entry 2 (line 7), delete record 6: removed\n")
            .outHas("entry 3 (line 9), add record 7: superseded (by entry 4 (line 13) for the same id)")
            .outHas("entry 4 (line 13), add record 7: stored (a new record)")
            .outHas("entry 5 (line 17), delete record 8: absent (there was no record with this id to delete)");
        DbFile read = DbFile.read(db, DbFile.currentKey(), DbFile.legacyKey());
        eq(2, read.dataVersion(), "dataVersion written");
        List<String> names = new ArrayList<>();
        for (MalwareRecord m : read.records) {
            names.add(m.text5);
        }
        eq(List.of("Five.Replaced", "Seven.Second"), names, "records after the update");
        cli("scan", "--brief", fx("basic.apk"), "--db", db.toString()).expect(1)
            .outHas("detected: record 5 \"Five.Replaced\" (type 3)").outLacks("side finding");

        // --json of an update, parsed back.
        Map<String, Object> j = cli("update", db.toString(), text("three.txt", "dataVersion 3", "record 5",
            "operation delete").toString(), "--json").expect(0).oneJson();
        eq(Boolean.TRUE, j.get("applied"), "applied");
        eq(1L, num(j.get("records")), "records");
        eq(List.of(7L), j.get("recordIds"), "ids");
        eq(3L, num(j.get("dataVersion")), "dataVersion");
        Map<String, Object> e1 = map(list(j.get("entries")).get(0));
        eq("removed", e1.get("trace"), "trace");
        eq(2L, num(e1.get("operation")), "operation");
        eq(2L, num(e1.get("line")), "line");
        cli("scan", fx("basic.apk"), "--db", db.toString()).expect(0).outHas("clean");
    }

    static void updateErrors() throws Exception {
        Path db = rulesDb();
        byte[] before = Files.readAllBytes(db);
        String missing = scratch.resolve("missing-update.txt").toString();
        cli("update", db.toString(), missing).expect(2)
            .errHas("scan-cli update: cannot read the update file " + missing + ": no such file")
            .outHas("not applied");
        cli("update", db.toString(), scratch.toString()).expect(2).errHas("a directory, not a file");
        cli("update", db.toString(), text("bad.txt", "record 1", "colour blue").toString()).expect(2)
            .errHas("does not parse: line 2: unknown field 'colour'; nothing was applied");
        cli("update", db.toString(), text("bad2.txt", "record 1", "feature Colour blue").toString()).expect(2)
            .errHas("line 2: unknown feature kind 'Colour'");
        cli("update", db.toString(), text("bad3.txt", "recordType 3").toString()).expect(2)
            .errHas("line 1: 'recordType' before the first record");
        cli("update", db.toString(), text("bad4.txt", "record 1", "dataVersion 2").toString()).expect(2)
            .errHas("dataVersion must come before the first record");
        isTrue(Arrays.equals(before, Files.readAllBytes(db)), "an update that does not parse changes nothing");

        // Refused entries: a MinClassSuffix without a count of at least 1, and a code outside
        // the nine kinds. The library drops them without a status; the host finds them.
        Path refused = text("refused.txt",
            "dataVersion 50",
            "record 200", "recordType 7", "text5 Kept", "feature PackageName com.example.basic",
            "record 201", "recordType 7", "text5 Refused.MinCount", "feature MinClassSuffix 0|.Foo",
            "record 202", "recordType 7", "text5 Refused.Code", "feature 17394 x",
            "record 4", "recordType 7", "text5 Refused.Replacement", "feature MinClassSuffix x|.Foo",
            "record 203", "operation 7");
        Run r = cli("update", db.toString(), refused.toString()).expect(2);
        r.outHas("status 0: the library applied the update and saved the database")
            .outHas("the database now holds 17 records")
            .outHas("entry 1 (line 2), add record 200: stored (a new record)")
            .outHas("entry 2 (line 6), add record 201: LEFT NO TRACE (the library dropped the entry: feature 1"
                + " (MinClassSuffix \"0|.Foo\") does not begin with a count of at least 1)")
            .outHas("entry 3 (line 10), add record 202: LEFT NO TRACE (the library dropped the entry: feature 1 has"
                + " the code 17394, outside the nine kinds (17385 to 17393))")
            .outHas("entry 4 (line 14), add record 4: LEFT NO TRACE (the library dropped the entry: feature 1"
                + " (MinClassSuffix \"x|.Foo\") does not begin with a count of at least 1; the record with this id is"
                + " an earlier one)")
            .outHas("entry 5 (line 18), operation 7 record 203: LEFT NO TRACE (operation 7 is neither 1 (add) nor 2"
                + " (delete), so the library ignores it)")
            .errHas("scan-cli update: 4 of 5 entries left no trace in " + db);
        DbFile after = DbFile.read(db, DbFile.currentKey(), DbFile.legacyKey());
        eq(17, after.records.size(), "records after the refused entries");
        eq(50, after.dataVersion(), "dataVersion set all the same");
        Map<String, Object> j = cli("update", db.toString(), refused.toString(), "--json").expect(2).oneJson();
        eq(List.of(2L, 3L, 4L, 5L), j.get("untraced"), "untraced entries");
        eq("stored", map(list(j.get("entries")).get(0)).get("trace"), "the kept entry");
        eq("none", map(list(j.get("entries")).get(1)).get("trace"), "a refused entry");

        // A wrong-key database: status -2, and nothing is said to be applied.
        Path wrong = wrongKeyDb();
        byte[] wrongBefore = Files.readAllBytes(wrong);
        Run w = cli("update", wrong.toString(), rules().toString()).expect(2);
        w.outHas("status -2: the database is too short or its body does not decode")
            .outHas("made under other keys than this build's").outHas("nothing was applied")
            .outLacks("the library applied").outLacks("now holds").outLacks("entries applied")
            .errHas("scan-cli update: status -2");
        isTrue(Arrays.equals(wrongBefore, Files.readAllBytes(wrong)), "the wrong-key database is unchanged");
        Map<String, Object> wj = cli("update", wrong.toString(), rules().toString(), "--json").expect(2).oneJson();
        eq(-2L, num(wj.get("status")), "status");
        eq(Boolean.FALSE, wj.get("applied"), "applied");
        isTrue(!wj.containsKey("records"), "no record count for an update that failed");

        // A missing database: status -1, and nothing is created.
        String nodb = scratch.resolve("no.db").toString();
        cli("update", nodb, rules().toString()).expect(2).outHas("status -1: the database file does not open")
            .errHas("(there is no file at " + nodb + ")");
        isTrue(!Files.exists(Paths.get(nodb)), "no file created");

        // create with a text whose every entry is refused: the database is made, exit 2.
        Path allRefused = scratchFile("all-refused.db");
        cli("create", allRefused.toString(), text("r.txt", "record 1", "feature MinClassSuffix |.Foo").toString())
            .expect(2).outHas("the database now holds 0 records").errHas("1 of 1 entry left no trace");
        isTrue(Files.exists(allRefused), "the database made all the same");
    }

    static void extract() throws Exception {
        Run r = cli("extract", fx("basic.apk"), fx("nodex.apk"), fx("chain.apk")).expect(0).errEmpty();
        r.outHas(fx("basic.apk") + ": extracted")
            .outHas("  certificate text               [0.2 apkKey.certMd5]           \"6A58946DEC2498FFF2CBB963D7F31E26\"")
            .outHas("  classes.dex digests            [11 dexDigests]                \"dAgxnYPj9IvRoAUQjE+EIiZpRHQ=\"")
            .outHas(fx("nodex.apk") + ": extracted (nothing to extract: no readable .RSA or .DSA signature block and no"
                + " classes.dex digest)")
            .outHas("\"" + CHAIN_TEXT + "\"");
        Path truncated = scratchFile("truncated.apk");
        Files.write(truncated, Arrays.copyOf(Files.readAllBytes(fixture("basic.apk")), 1000));
        String missing = scratch.resolve("missing.apk").toString();
        List<Map<String, Object>> j = cli("extract", "--json", fx("dupdex.apk"), truncated.toString(), missing,
            fx("ecsigned.apk")).expect(2).errHas("2 of 4 APKs could not be read").json();
        eq(4, j.size(), "one object per APK");
        eq("extracted", j.get(0).get("outcome"), "dupdex");
        eq(facts("dupdex.apk").expectedDexDigests(), j.get(0).get("dexDigests"), "dupdex: five digests");
        eq(5, ((String) j.get(0).get("dexDigests")).split(",").length, "at most five classes.dex entries");
        eq("error", j.get(1).get("outcome"), "truncated");
        isTrue(((String) j.get(1).get("error")).startsWith("the archive did not open"), "truncated message");
        eq("no such file", j.get(2).get("error"), "missing");
        // .EC blocks are not read: an EC-signed APK has no certificate text.
        eq("extracted", j.get(3).get("outcome"), "ecsigned");
        eq("", j.get(3).get("certMd5"), "ecsigned certificate text");
    }

    static void checkWithoutOpcode() throws Exception {
        Run r = cli("check", fx("basic.apk"), fx("nodex.apk")).expect(2);
        r.errHas("scan-cli check: this library lacks the feature check").errHas("does not export getOpcode")
            .outHas(fx("basic.apk") + ": error: not checked: this library lacks the feature check");
        List<Map<String, Object>> j = cli("check", "--json", fx("basic.apk")).expect(2).json();
        eq(1, j.size(), "one object per APK");
        eq("error", j.get(0).get("outcome"), "outcome");
        isTrue(((String) j.get(0).get("error")).contains("lacks the feature check"), "message");
        // The other commands are not affected.
        cli("extract", fx("basic.apk")).expect(0);
    }

    /**
     * Every row of the fixtures' feature_check.txt (the answers worked out from dexdump and
     * MANIFEST.MF) asked through check --json: "opcodes max=N code=C digests=..." and
     * "manifest listed=L min=M total=T code=C count=K entry=E digests=...".
     */
    static void checkAgainstExpected() throws Exception {
        int rows = 0;
        List<Path> files = new ArrayList<>();
        try (var s = Files.list(fixtures.resolve("expected"))) {
            s.map(d -> d.resolve("feature_check.txt")).filter(Files::isRegularFile).sorted().forEach(files::add);
        }
        isTrue(!files.isEmpty(), "fixtures with feature-check answers");
        for (Path f : files) {
            String apk = fx(f.getParent().getFileName() + ".apk");
            for (String line : Files.readAllLines(f, StandardCharsets.UTF_8)) {
                Map<String, String> v = new java.util.HashMap<>();
                String[] words = line.split(" ");
                if (!words[0].equals("opcodes") && !words[0].equals("manifest")) {
                    continue;
                }
                for (int i = 1; i < words.length; i++) {
                    int eq = words[i].indexOf('=');
                    v.put(words[i].substring(0, eq), words[i].substring(eq + 1));
                }
                Run r;
                String entry;
                if (words[0].equals("opcodes")) {
                    r = cli("check", "--json", apk, "--kinds", "opcodes=" + v.get("max"));
                    entry = v.get("digests").isEmpty() ? "-" : "12";
                } else if (words[0].equals("manifest")) {
                    r = cli("check", "--json", apk, "--kinds", "manifest=" + v.get("listed"), "--simhash-min",
                        v.get("min"), "--max-manifest", v.get("total"));
                    entry = v.get("entry");
                } else {
                    continue;
                }
                String what = f.getParent().getFileName() + ": " + line;
                Map<String, Object> j = r.expect(0).oneJson();
                eq("checked", j.get("outcome"), what);
                eq(Long.parseLong(v.get("code")), num(j.get(words[0].equals("opcodes") ? "dexCode" : "manifestCode")),
                    what + ": code");
                Map<String, Object> rsp = map(j.get("response"));
                Map<String, Object> results = map(rsp.get("results"));
                if (v.containsKey("count")) {
                    eq(Long.parseLong(v.get("count")), num(rsp.get("manifestDigestCount")), what + ": count");
                }
                List<String> got = new ArrayList<>();
                if (!entry.equals("-")) {
                    for (Object d : list(results.get(entry))) {
                        got.add((String) d);
                    }
                }
                eq(v.get("digests"), String.join(",", got), what + ": digests");
                eq(entry.equals("-") ? 0 : 1, results.size(), what + ": answered kinds");
                rows++;
            }
        }
        isTrue(rows >= 50, "rows checked: " + rows);
    }

    static void checkWithOpcode() throws Exception {
        checkAgainstExpected();
        Map<String, Object> j = cli("check", "--json", fx("basic.apk"), "--kinds", "opcodes=1000,manifest=10",
            "--simhash-min", "1000", "--max-manifest", "100").expect(0).errEmpty().oneJson();
        eq("checked", j.get("outcome"), "outcome");
        eq(0L, num(j.get("status")), "status");
        Map<String, Object> rsp = map(j.get("response"));
        eq(2L, num(rsp.get("rspValue0")), "rspValue0");
        Map<String, Object> results = map(rsp.get("results"));
        if (num(j.get("dexCode")) == 0) {
            List<Object> ops = list(results.get("12"));
            isTrue(!ops.isEmpty(), "opcode digests");
            String prev = "";
            for (Object o : ops) {
                String h = (String) o;
                isTrue(h.matches("[0-9a-f]{32}"), "a 16-byte digest in hex: " + h);
                isTrue(h.compareTo(prev) > 0, "ascending and distinct");
                prev = h;
            }
        } else {
            eq(-12L, num(j.get("dexCode")), "basic.apk: digests, or no method qualified");
        }
        cli("check", fx("basic.apk")).expect(0).outHas(fx("basic.apk") + ": checked: ").outHas("[3 resultCode]");
        cli("check", fx("nodex.apk"), "--kinds", "opcodes").expect(0)
            .outHas("no method opcode digests (DEX code -1: no classes.dex entry)");
        cli("check", fx("unsigned.apk"), "--kinds", "manifest").expect(0)
            .outHas("no manifest digests (manifest code -2: META-INF/MANIFEST.MF is absent or unreadable)");
        cli("check", fx("basic.apk"), "--kinds", "7=5").expect(0).outHas("nothing asked");
        Path zip = scratchFile("basic.zip");
        Files.copy(fixture("basic.apk"), zip);
        cli("check", zip.toString()).expect(2).outHas("result code -11: the library examines only a path that ends in .apk");
        cli("check", fx("bad_21_bytes.apk")).expect(2).outHas("result code -2: the archive did not open");
        cli("check", fx("bad_21_bytes.apk"), "--kinds", "manifest").expect(2).outHas("the archive did not open");
        String missing = scratch.resolve("missing.apk").toString();
        cli("check", missing).expect(2).outHas(missing + ": error: no such file").errHas("1 of 1 APK could not be checked");
    }
}
