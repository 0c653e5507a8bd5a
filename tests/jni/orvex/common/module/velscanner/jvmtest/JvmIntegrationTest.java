package orvex.common.module.velscanner.jvmtest;

import static orvex.common.module.velscanner.impl.codec.Check.bytes;
import static orvex.common.module.velscanner.impl.codec.Check.eq;
import static orvex.common.module.velscanner.impl.codec.Check.fail;
import static orvex.common.module.velscanner.impl.codec.Check.isTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import orvex.common.module.velscanner.impl.ApkScannerV2;
import orvex.common.module.velscanner.impl.ResultHolder;
import orvex.common.module.velscanner.impl.codec.ApkKey;
import orvex.common.module.velscanner.impl.codec.Check;
import orvex.common.module.velscanner.impl.codec.MatchedRecordInfo;
import orvex.common.module.velscanner.impl.codec.ReqFeatureCheck;
import orvex.common.module.velscanner.impl.codec.RspFeatureCheck;
import orvex.common.module.velscanner.impl.codec.UniAttribute;
import orvex.common.module.velscanner.impl.codec.VelScanResult;
import orvex.common.module.velscanner.impl.codec.VirusClientInfo;
import orvex.common.module.velscanner.impl.codec.VirusFeature;
import orvex.common.module.velscanner.impl.codec.VirusInfo;
import orvex.common.module.velscanner.impl.codec.VirusServerInfo;
import orvex.common.module.velscanner.impl.codec.ZelException;
import orvex.common.module.velscanner.impl.db.DbFile;
import orvex.common.module.velscanner.impl.db.Feature;
import orvex.common.module.velscanner.impl.db.MalwareRecord;

/**
 * Drives every native method of ApkScannerV2 through a real JVM against the library.
 *
 * Usage: JvmIntegrationTest LIBRARY FIXTURE_DIR SCRATCH_DIR [FUZZ_ROUNDS]
 * The database keys come from the system properties apkscan.currentFormatKey and
 * apkscan.legacyFormatKey (the build's key settings). The last line printed is
 * "N passed, N failed"; the exit status is 1 when anything failed.
 *
 * All eight native methods must be exported, or the run fails before any case.
 */
public final class JvmIntegrationTest {
    private static Path fixtures;
    private static Path scratch;
    private static String curKey;
    private static String legKey;
    private static int counter;

    /** A holder whose "set" takes another parameter type: the library must not call it. */
    public static final class WrongHolder {
        int calls;

        public void set(byte[] value) {
            calls++;
        }
    }

    /** A holder that inherits its "set". */
    public static class BaseHolder {
        Object value;
        int calls;

        public void set(Object v) {
            value = v;
            calls++;
        }
    }

    public static final class DerivedHolder extends BaseHolder {
    }

    /** A holder whose "set" throws: the exception reaches the caller, nothing else breaks. */
    public static final class ThrowingHolder {
        public void set(Object v) {
            throw new IllegalStateException("holder refuses");
        }
    }

    /** The runner of this run. */
    private static Check t;

    public static void main(String[] args) throws Exception {
        if (args.length < 3) {
            System.err.println("usage: JvmIntegrationTest LIBRARY FIXTURE_DIR SCRATCH_DIR [FUZZ_ROUNDS]");
            System.exit(2);
        }
        System.setProperty(ApkScannerV2.LIBRARY_PROPERTY, Paths.get(args[0]).toAbsolutePath().toString());
        fixtures = Paths.get(args[1]).toAbsolutePath();
        scratch = Files.createDirectories(Paths.get(args[2]).toAbsolutePath());
        scratch = Files.createTempDirectory(scratch, "jvm");
        int fuzzRounds = args.length > 3 ? Integer.parseInt(args[3]) : 1500;
        curKey = DbFile.currentKey();
        legKey = DbFile.legacyKey();

        List<String> missing = missingNatives();
        if (!missing.isEmpty()) {
            System.out.println("FAIL the library does not export " + String.join(", ", missing));
            System.out.println("0 passed, 1 failed");
            System.exit(1);
        }

        t = new Check();
        t.test("engine lifecycle and status codes", JvmIntegrationTest::engineLifecycle);
        t.test("scan before initScanner and scans of an empty database", JvmIntegrationTest::scanWithoutRecords);
        t.test("initScanner on missing, empty, truncated and damaged files", JvmIntegrationTest::initFailures);
        t.test("requests that do not decode, duplicate and extra keys", JvmIntegrationTest::requestShapes);
        t.test("holders: inherited set, wrong signature, no set, throwing set", JvmIntegrationTest::holders);
        t.test("non-ASCII paths", JvmIntegrationTest::nonAsciiPaths);
        t.test("every fixture APK: scan and extraction against the tools' facts", JvmIntegrationTest::fixtureScans);
        t.test("database header query", JvmIntegrationTest::headerQuery);
        t.test("update adds, replaces and deletes; a re-initialised engine sees it", JvmIntegrationTest::updateCycle);
        t.test("update edge cases: empty, undecodable, refused, missing file, legacy", JvmIntegrationTest::updateEdges);
        t.test("feature check", JvmIntegrationTest::featureCheck);
        t.test("null arguments and handle 0 do not bring the JVM down", JvmIntegrationTest::nullArguments);
        t.test("threads scanning with one engine beside extraction and feature checks match one-by-one results",
            JvmIntegrationTest::concurrency);
        t.test("fuzz: random and mutated requests for every method", () -> fuzz(fuzzRounds));
        int rc = t.finish();
        if (rc == 0) {
            deleteTree(scratch);
        }
        System.exit(rc);
    }

    // ---------------------------------------------------------------- helpers

    /** Removes a passed run's scratch files; a failed run keeps them for a look. */
    static void deleteTree(Path root) throws IOException {
        try (Stream<Path> s = Files.walk(root)) {
            for (Path p : s.sorted((a, b) -> b.getNameCount() - a.getNameCount()).collect(Collectors.toList())) {
                Files.deleteIfExists(p);
            }
        }
    }

    static final String OPCODE = "getOpcode";

    /**
     * Calls each native method once in a form without effect (a missing database, an empty
     * request) and returns the names of those the library does not export.
     */
    static List<String> missingNatives() {
        Path none = scratch.resolve("probe-missing.db");
        ResultHolder h = new ResultHolder();
        Map<String, Runnable> probes = new java.util.LinkedHashMap<>();
        probes.put("deleteObject", () -> ApkScannerV2.deleteObject(0));
        probes.put("newObject", () -> {
            long e = ApkScannerV2.newObject(0, none.toString());
            try {
                ApkScannerV2.deleteObject(e);
            } catch (UnsatisfiedLinkError missingDelete) {
                // reported by its own probe
            }
        });
        probes.put("initScanner", () -> ApkScannerV2.initScanner(0));
        probes.put("scanApkBytes", () -> ApkScannerV2.scanApkBytes(0, new byte[0], h));
        probes.put("extractApkInfo", () -> ApkScannerV2.extractApkInfo(new byte[0], h));
        probes.put("nativeLoadZkfHeaderBytes", () -> ApkScannerV2.nativeLoadZkfHeaderBytes(0, none.toString(), h));
        probes.put("nativeUpdateMalwareInfoBytes",
            () -> ApkScannerV2.nativeUpdateMalwareInfoBytes(0, none.toString(), new byte[0], new byte[0]));
        probes.put(OPCODE, () -> ApkScannerV2.getOpcode(new byte[0], h));
        List<String> missing = new ArrayList<>();
        for (Map.Entry<String, Runnable> p : probes.entrySet()) {
            try {
                p.getValue().run();
            } catch (UnsatisfiedLinkError e) {
                if (e.getMessage() == null || !e.getMessage().contains("ApkScannerV2." + p.getKey())) {
                    throw e;
                }
                missing.add(p.getKey());
            }
        }
        return missing;
    }

    private static Path scratchFile(String name) {
        return scratch.resolve((counter++) + "-" + name);
    }

    private static Path fixture(String name) {
        return fixtures.resolve(name);
    }

    private static List<Path> fixtureApks() throws IOException {
        try (Stream<Path> s = Files.list(fixtures)) {
            return s.filter(p -> p.getFileName().toString().endsWith(".apk")).sorted().collect(Collectors.toList());
        }
    }

    private static Path emptyDb(String name, int format) throws IOException {
        Path p = scratchFile(name);
        DbFile.writeEmpty(p, format, 0, curKey, legKey);
        return p;
    }

    static byte[] ak(ApkKey k) {
        return UniAttribute.single("ak", k);
    }

    static ApkKey key(Path apk) {
        return ApkKey.forPath(apk.toString());
    }

    /**
     * One scan; exactly one hand-back, status 0, a result that decodes and that this
     * host's writer encodes to the very bytes the library handed back.
     */
    static VelScanResult scan(long engine, byte[] request) {
        ResultHolder h = new ResultHolder();
        eq(0, ApkScannerV2.scanApkBytes(engine, request, h), "scan status");
        eq(1, h.calls(), "hand-backs of one scan");
        isTrue(h.bytes() != null, "scan result array");
        VelScanResult r = VelScanResult.fromBytes(h.bytes());
        bytes(r.toBytes(), h.bytes(), "scan result as the host writes it");
        return r;
    }

    static byte[] scanBytes(long engine, byte[] request) {
        ResultHolder h = new ResultHolder();
        eq(0, ApkScannerV2.scanApkBytes(engine, request, h), "scan status");
        return h.bytes();
    }

    static VelScanResult scan(long engine, ApkKey k) {
        return scan(engine, ak(k));
    }

    static byte[] extractBytes(byte[] request) {
        ResultHolder h = new ResultHolder();
        eq(0, ApkScannerV2.extractApkInfo(request, h), "extraction status");
        eq(1, h.calls(), "hand-backs of one extraction");
        isTrue(h.bytes() != null, "extraction result array");
        return h.bytes();
    }

    static VelScanResult extract(ApkKey k) {
        byte[] b = extractBytes(ak(k));
        VelScanResult r = VelScanResult.fromBytes(b);
        bytes(r.toBytes(), b, "extraction result as the host writes it");
        return r;
    }

    static VirusClientInfo header(Path db, int expectedStatus) {
        ResultHolder h = new ResultHolder();
        eq(expectedStatus, ApkScannerV2.nativeLoadZkfHeaderBytes(0, db.toString(), h), "header status of " + db);
        eq(1, h.calls(), "hand-backs of one header query");
        VirusClientInfo info = VirusClientInfo.fromBytes(h.bytes());
        bytes(UniAttribute.single("vci", info), h.bytes(), "header answer as the host writes it");
        return info;
    }

    static int update(Path db, int dataVersion, List<VirusInfo> entries) {
        return ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), new VirusServerInfo(dataVersion).toBytes(),
            VirusInfo.listToBytes(entries));
    }

    static long engineFor(Path db) {
        long h = ApkScannerV2.newObject(0, db.toString());
        isTrue(h != 0, "newObject handle");
        return h;
    }

    /**
     * One feature check: status 0, exactly one hand-back, an answer that decodes and that
     * this host's writer encodes to the very bytes the library handed back.
     */
    static RspFeatureCheck featureCheck(byte[] request) {
        ResultHolder h = new ResultHolder();
        eq(0, ApkScannerV2.getOpcode(request, h), "getOpcode status");
        eq(1, h.calls(), "hand-backs of one feature check");
        isTrue(h.bytes() != null, "feature check answer array");
        RspFeatureCheck r = RspFeatureCheck.fromBytes(h.bytes());
        bytes(UniAttribute.single(RspFeatureCheck.KEY, r), h.bytes(), "feature check answer as the host writes it");
        eq(2, r.rspValue0, "rspValue0");
        return r;
    }

    static byte[] defaultResultBytes() {
        return new VelScanResult().toBytes();
    }

    static Facts facts(String apkName) throws IOException {
        Path f = fixtures.resolve("expected").resolve(apkName.replaceAll("\\.apk$", "")).resolve("facts.txt");
        return Files.isRegularFile(f) ? Facts.read(f) : null;
    }

    static void checkCert(Facts f, String certMd5, String what) {
        List<String> blocks = f.expectedCertBlocks();
        List<String> got = certMd5.isEmpty() ? new ArrayList<>() : Arrays.asList(certMd5.split(";", -1));
        eq(new HashSet<>(blocks), new HashSet<>(got), what + " certificate blocks (" + certMd5 + ")");
        eq(blocks.size(), got.size(), what + " number of certificate blocks");
    }

    // ---------------------------------------------------------------- cases

    static void engineLifecycle() throws Exception {
        ApkScannerV2.deleteObject(0);
        Path missing = scratchFile("missing.db");
        long a = ApkScannerV2.newObject(0, missing.toString());
        long b = ApkScannerV2.newObject(0, missing.toString());
        isTrue(a != 0 && b != 0 && a != b, "two engines, two handles");
        eq(-1, ApkScannerV2.initScanner(a), "initScanner of a missing file");
        isTrue(!Files.exists(missing), "nothing created");
        ApkScannerV2.deleteObject(a);
        ApkScannerV2.deleteObject(b);
        ApkScannerV2.deleteObject(0);

        Path db = emptyDb("empty.db", 4);
        long e = engineFor(db);
        eq(0, ApkScannerV2.initScanner(e), "initScanner of a database without records");
        eq(0, ApkScannerV2.initScanner(e), "initScanner again");
        ApkScannerV2.deleteObject(e);
    }

    static void scanWithoutRecords() throws Exception {
        Path apk = fixture("basic.apk");
        Facts f = facts("basic.apk");
        long never = engineFor(scratchFile("never-initialised.db"));
        try {
            VelScanResult r = scan(never, key(apk));
            eq(1, r.recordType, "no record decided");
            eq(0, r.recordId, "no record id");
            eq(f.get("package"), r.apkKey.packageName, "package from the manifest");
            eq(f.getInt("versionCode"), r.apkKey.versionCode, "version code from the manifest");
            eq(f.getInt("file_size"), r.apkKey.apkSize, "size of the file");
            eq(apk.toString(), r.apkKey.apkPath, "path carried");
            checkCert(f, r.apkKey.certMd5, "basic");
            eq(f.expectedDexDigests(), r.dexDigests, "dex digests");
            isTrue(r.matchedRecords.isEmpty(), "no side findings");

            ApkKey given = key(apk);
            given.packageName = "x";
            given.apkSize = 0;
            given.versionCode = 9;
            given.keyText1 = "carried-1";
            given.keyText3 = "carried-3";
            given.keyValue7 = -77;
            given.certMd5 = "given";
            VelScanResult g = scan(never, given);
            eq("x", g.apkKey.packageName, "package as given");
            eq(0, g.apkKey.apkSize, "size not measured when a package is given");
            eq(9, g.apkKey.versionCode, "version as given");
            eq("given", g.apkKey.certMd5, "certificate text as given");
            eq("carried-1", g.apkKey.keyText1, "tag 1 carried");
            eq("carried-3", g.apkKey.keyText3, "tag 3 carried");
            eq(-77, g.apkKey.keyValue7, "tag 7 carried");
            eq(f.expectedDexDigests(), g.dexDigests, "digests still taken");

            VelScanResult none = scan(never, key(scratchFile("no-such.apk")));
            eq(1, none.recordType, "missing APK: type 1");
            eq("", none.dexDigests, "missing APK: no digests");
            eq("", none.apkKey.packageName, "missing APK: nothing completed");

            bytes(defaultResultBytes(), extractBytes(ak(key(scratchFile("no-such.apk")))),
                "extraction of a missing path hands back the default result");
        } finally {
            ApkScannerV2.deleteObject(never);
        }
    }

    static void initFailures() throws Exception {
        Path good = scratchFile("good.db");
        DbFile.writeEmpty(good, 4, 0, curKey, legKey);
        eq(0, update(good, 5, List.of(VirusInfo.add(100, 3, "Basic.Package",
            VirusFeature.of(Feature.PACKAGE_NAME, "com.example.basic")))), "seed record");
        byte[] file = Files.readAllBytes(good);
        Object[][] damaged = {
            {"empty", new byte[0]},
            {"ten bytes", Arrays.copyOf(file, 10)},
            {"header only", Arrays.copyOf(file, 28)},
            {"one body byte", Arrays.copyOf(file, 29)},
            {"last byte cut", Arrays.copyOf(file, file.length - 1)},
            {"body not a multiple of 4", Arrays.copyOf(file, file.length + 1)},
            {"flipped body byte", flip(file, 40)},
            {"current body under legacy format", withFormat(file, 3)},
        };
        Path db = scratchFile("changing.db");
        Files.write(db, file);
        long e = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(e), "good database");
            eq(100, scan(e, key(fixture("basic.apk"))).recordId, "record 100 decides");
            for (Object[] d : damaged) {
                Files.write(db, (byte[]) d[1]);
                eq(-2, ApkScannerV2.initScanner(e), "initScanner of " + d[0]);
                eq(100, scan(e, key(fixture("basic.apk"))).recordId, "engine keeps its records after " + d[0]);
                VirusClientInfo h = header(db, ((byte[]) d[1]).length < 28 ? -2 : 0);
                eq(2, h.clientValue2, "header constant after " + d[0]);
            }
            Files.write(db, file);
            eq(0, ApkScannerV2.initScanner(e), "good again");
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    static byte[] flip(byte[] b, int at) {
        byte[] c = b.clone();
        c[Math.min(at, c.length - 1)] ^= 0x5A;
        return c;
    }

    static byte[] withFormat(byte[] b, int format) {
        byte[] c = b.clone();
        c[4] = (byte) format;
        c[5] = c[6] = c[7] = 0;
        return c;
    }

    static void requestShapes() throws Exception {
        Path apk = fixture("basic.apk");
        long e = engineFor(emptyDb("shapes.db", 4));
        try {
            eq(0, ApkScannerV2.initScanner(e), "init");
            byte[] defaults = scanBytes(e, new byte[0]);
            VelScanResult d = VelScanResult.fromBytes(defaults);
            eq(new ApkKey().toString(), d.apkKey.toString(), "empty request: default key");
            eq("", d.dexDigests, "empty request: no digests");
            eq(1, d.recordType, "empty request: type 1");
            byte[][] undecodable = {
                Check.hex("08"), Check.hex("08 0C"), Check.hex("FF FF FF FF"),
                UniAttribute.single("AK", key(apk)), UniAttribute.single("reqfc", new ReqFeatureCheck()),
                new UniAttribute().putRaw("ak", Check.hex("0A 06 00 0B")).encode(),
                Arrays.copyOf(ak(key(apk)), ak(key(apk)).length - 3),
            };
            for (byte[] u : undecodable) {
                bytes(defaults, scanBytes(e, u), "scan of undecodable " + Check.toHex(Arrays.copyOf(u, Math.min(8, u.length))));
                bytes(defaultResultBytes(), extractBytes(u), "extraction of undecodable request");
            }
            byte[] first = ak(key(apk));
            byte[] second = ak(key(scratchFile("other.apk")));
            byte[] dup = duplicateKeyMap("ak", UniAttribute.decode(first).getRaw("ak"), UniAttribute.decode(second).getRaw("ak"));
            eq(apk.toString(), scan(e, dup).apkKey.apkPath, "duplicate key: the first is used");
            byte[] extra = new UniAttribute().put("ak", key(apk)).put("zz", new VirusClientInfo())
                .putRaw("a", Check.hex("01")).encode();
            eq("com.example.basic", scan(e, extra).apkKey.packageName, "further keys are ignored");
            byte[] trailing = Arrays.copyOf(first, first.length + 5);
            eq("com.example.basic", scan(e, trailing).apkKey.packageName, "bytes after the map are ignored");
            RspFeatureCheck rsp = featureCheck(ak(key(apk)));
            eq(-11, rsp.resultCode, "an \"ak\" map given to getOpcode is a default request");
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    static byte[] duplicateKeyMap(String key, byte[] v1, byte[] v2) {
        orvex.common.module.velscanner.impl.codec.ZelWriter w = new orvex.common.module.velscanner.impl.codec.ZelWriter();
        w.head(8, 0);
        w.writeInt(2, 0);
        w.writeString(key, 0);
        w.writeBytes(v1, 1);
        w.writeString(key, 0);
        w.writeBytes(v2, 1);
        return w.toByteArray();
    }

    static void holders() throws Exception {
        Path apk = fixture("basic.apk");
        byte[] req = ak(key(apk));
        Path db = emptyDb("holders.db", 4);
        long e = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(e), "init");
            byte[] expected = scanBytes(e, req);
            DerivedHolder derived = new DerivedHolder();
            eq(0, ApkScannerV2.scanApkBytes(e, req, derived), "derived holder status");
            eq(1, derived.calls, "inherited set called once");
            bytes(expected, (byte[]) derived.value, "inherited set gets the result");

            Object[] wrongs = {new WrongHolder(), new Object(), "a string holder"};
            for (Object w : wrongs) {
                String what = w.getClass().getSimpleName();
                expectNoSuchMethod(() -> ApkScannerV2.scanApkBytes(e, req, w), "scan with " + what);
                expectNoSuchMethod(() -> ApkScannerV2.extractApkInfo(req, w), "extraction with " + what);
                expectNoSuchMethod(() -> ApkScannerV2.nativeLoadZkfHeaderBytes(0, db.toString(), w), "header with " + what);
                expectNoSuchMethod(() -> ApkScannerV2.getOpcode(new byte[0], w), "getOpcode with " + what);
                if (w instanceof WrongHolder) {
                    eq(0, ((WrongHolder) w).calls, "set(byte[]) never called");
                }
                bytes(expected, scanBytes(e, req), "the next call works after " + what);
            }
            try {
                ApkScannerV2.scanApkBytes(e, req, new ThrowingHolder());
                fail("the holder's exception did not reach the caller");
            } catch (IllegalStateException expectedException) {
                eq("holder refuses", expectedException.getMessage(), "holder exception");
            }
            bytes(expected, scanBytes(e, req), "the next call works after a throwing holder");
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    interface Call {
        int run();
    }

    /** A holder without set(Object): nothing is called and the lookup failure reaches Java. */
    static void expectNoSuchMethod(Call c, String what) {
        try {
            c.run();
            fail(what + ": expected the pending NoSuchMethodError of the lookup");
        } catch (NoSuchMethodError expected) {
            // the library left the failed lookup pending, as the virtual machine reports it
        }
    }

    static void nonAsciiPaths() throws Exception {
        String enc = System.getProperty("sun.jnu.encoding");
        isTrue("UTF-8".equalsIgnoreCase(enc), "file names must be UTF-8 for this case (sun.jnu.encoding is " + enc
            + "; run with LC_ALL=C.UTF-8)");
        Path dir = Files.createDirectories(scratchFile("d\u00e9j\u00e0 \u65e5\u672c"));
        Path apk = dir.resolve("\u00e9t\u00e9 \u2713.apk");
        Files.copy(fixture("basic.apk"), apk);
        Path db = dir.resolve("base \u00fc.db");
        DbFile.writeEmpty(db, 4, 0, curKey, legKey);
        eq(0, update(db, 77, List.of(VirusInfo.add(1, 3, "non-ascii",
            VirusFeature.of(Feature.PACKAGE_NAME, "com.example.basic")))), "update through a non-ASCII path");
        eq(77, header(db, 0).dataVersion, "header through a non-ASCII path");
        long e = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(e), "initScanner through a non-ASCII path");
            VelScanResult r = scan(e, key(apk));
            eq(apk.toString(), r.apkKey.apkPath, "non-ASCII APK path carried");
            eq("com.example.basic", r.apkKey.packageName, "non-ASCII APK opened");
            eq(1, r.recordId, "record found");
            eq(facts("basic.apk").expectedDexDigests(), extract(key(apk)).dexDigests, "extraction of a non-ASCII path");
        } finally {
            ApkScannerV2.deleteObject(e);
        }

        // Path strings reach the library as the virtual machine's modified UTF-8, not
        // converted: a character outside the BMP arrives as two 3-byte surrogate forms,
        // which do not name the file that Java created under its 4-byte UTF-8 name.
        Path astral = dir.resolve("astral \uD83D\uDE00.db");
        Files.copy(db, astral);
        eq(0, header(astral, -1).formatVersion, "a supplementary character does not reach the file");
        eq(-1, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, astral.toString(), new byte[0], new byte[0]),
            "update of a path with a supplementary character");
        bytes(Files.readAllBytes(db), Files.readAllBytes(astral), "file with the UTF-8 name untouched");
    }

    /**
     * The certificate text the library gives for each fixture (expected/cert_text.tsv:
     * name, tab, text), which keeps the slot order of the signature blocks.
     */
    static Map<String, String> certTexts() throws IOException {
        Map<String, String> out = new TreeMap<>();
        Path f = fixtures.resolve("expected").resolve("cert_text.tsv");
        if (Files.isRegularFile(f)) {
            for (String line : Files.readAllLines(f, StandardCharsets.UTF_8)) {
                int tab = line.indexOf('\t');
                if (tab > 0) {
                    out.put(line.substring(0, tab) + ".apk", line.substring(tab + 1));
                }
            }
        }
        return out;
    }

    /**
     * Digest texts where the manifest digest reader answers something else than the tools:
     * decoy.apk's MANIFEST.MF lists "assets/classes.dex" first, and the reader takes the
     * first "classes.dex" line end it meets, so it answers that entry's digest (the
     * seventh image of sevendex.apk).
     */
    static final Map<String, String> DIGEST_OVERRIDES = Map.of("decoy.apk", "doDwHK0B6Edcvwp3hh1aWx4Q6bQ=");

    static void fixtureScans() throws Exception {
        List<Path> apks = fixtureApks();
        isTrue(apks.size() >= 1, "fixture APKs in " + fixtures);
        Map<String, String> certs = certTexts();
        long empty = engineFor(emptyDb("fixtures.db", 4));
        Path anyDex = scratchFile("anydex.db");
        DbFile.writeEmpty(anyDex, 4, 0, curKey, legKey);
        eq(0, update(anyDex, 1, List.of(VirusInfo.add(10, 3, "dex",
            VirusFeature.of(Feature.ZIP_ENTRY, "classes.dex|*|*")))), "ZipEntry record");
        long dex = engineFor(anyDex);
        try {
            eq(0, ApkScannerV2.initScanner(empty), "init empty");
            eq(0, ApkScannerV2.initScanner(dex), "init ZipEntry");
            int checked = 0;
            for (Path apk : apks) {
                String name = apk.getFileName().toString();
                VelScanResult r = scan(empty, key(apk));
                VelScanResult x = extract(key(apk));
                eq(1, r.recordType, name + ": no records, type 1");
                eq(0, x.recordType, name + ": extraction leaves type 0");
                eq(r.dexDigests, x.dexDigests, name + ": scan and extraction agree on the digests");
                eq(r.apkKey.certMd5, x.apkKey.certMd5, name + ": scan and extraction agree on the certificates");
                eq("", x.apkKey.packageName, name + ": extraction echoes no package");
                eq(0, x.apkKey.apkSize, name + ": extraction echoes no size");
                isTrue(r.apkKey.apkSize == 0 || r.apkKey.apkSize == Files.size(apk),
                    name + ": size is the file's or untouched, not " + r.apkKey.apkSize);
                if (certs.containsKey(name)) {
                    eq(certs.get(name), r.apkKey.certMd5, name + ": certificate text");
                }
                VelScanResult withCert = extract(withCert(key(apk)));
                eq(new ApkKey().toString(), withCert.apkKey.toString(), name + ": given certificate, default key");
                eq(x.dexDigests, withCert.dexDigests, name + ": given certificate, digests still filled");
                VelScanResult d = scan(dex, key(apk));
                Facts f = facts(name);
                if (f == null) {
                    continue;
                }
                checked++;
                eq(f.get("package"), r.apkKey.packageName, name + ": package");
                eq(f.getInt("versionCode"), r.apkKey.versionCode, name + ": versionCode");
                eq(f.getInt("file_size"), r.apkKey.apkSize, name + ": size");
                eq(DIGEST_OVERRIDES.getOrDefault(name, f.expectedDexDigests()), r.dexDigests, name + ": dex digests");
                if (!certs.containsKey(name)) {
                    checkCert(f, r.apkKey.certMd5, name);
                }
                boolean hasDex = !f.classesDexDigests().isEmpty();
                eq(hasDex ? 10 : 0, d.recordId, name + ": ZipEntry classes.dex record");
                eq(hasDex ? 3 : 1, d.recordType, name + ": ZipEntry classes.dex verdict type");
            }
            isTrue(checked >= 1, "fixtures with facts");
        } finally {
            ApkScannerV2.deleteObject(empty);
            ApkScannerV2.deleteObject(dex);
        }
    }

    static ApkKey withCert(ApkKey k) {
        k.certMd5 = "00000000000000000000000000000000";
        k.packageName = "given";
        return k;
    }

    static void headerQuery() throws Exception {
        VirusClientInfo missing = header(scratchFile("none.db"), -1);
        eq(List.of(0, 0, 2), List.of(missing.dataVersion, missing.formatVersion, missing.clientValue2), "missing file");
        Path shortFile = scratchFile("short.db");
        Files.write(shortFile, new byte[27]);
        VirusClientInfo s = header(shortFile, -2);
        eq(List.of(0, 0, 2), List.of(s.dataVersion, s.formatVersion, s.clientValue2), "27 bytes");
        Path cur = scratchFile("v.db");
        DbFile db = new DbFile();
        db.setDataVersion(0x80000001);
        db.write(cur, curKey, legKey);
        VirusClientInfo c = header(cur, 0);
        eq(List.of(0x80000001, 4, 2), List.of(c.dataVersion, c.formatVersion, c.clientValue2), "current format");
        Path leg = scratchFile("legacy.db");
        DbFile.writeEmpty(leg, 3, 12, curKey, legKey);
        VirusClientInfo l = header(leg, 0);
        eq(List.of(12, 3, 2), List.of(l.dataVersion, l.formatVersion, l.clientValue2), "legacy format");
        Path headerOnly = scratchFile("header-only.db");
        Files.write(headerOnly, Arrays.copyOf(Files.readAllBytes(cur), 28));
        eq(4, header(headerOnly, 0).formatVersion, "a bare header still answers");
        bytes("08 00 01 06 03 76 63 69 1D 00 00 06 0A 0C 1C 20 02 0B", headerBytes(scratchFile("none2.db")),
            "the bytes handed back for a missing file");
    }

    static byte[] headerBytes(Path db) {
        ResultHolder h = new ResultHolder();
        ApkScannerV2.nativeLoadZkfHeaderBytes(0, db.toString(), h);
        return h.bytes();
    }

    static List<Integer> ids(Path db) throws IOException {
        List<Integer> out = new ArrayList<>();
        for (MalwareRecord r : DbFile.read(db, curKey, legKey).records) {
            out.add(r.id);
        }
        return out;
    }

    static MalwareRecord record(Path db, int id) throws IOException {
        for (MalwareRecord r : DbFile.read(db, curKey, legKey).records) {
            if (r.id == id) {
                return r;
            }
        }
        return null;
    }

    static void updateCycle() throws Exception {
        Path apk = fixture("basic.apk");
        Facts f = facts("basic.apk");
        String cert = f.expectedCertBlocks().get(0);
        Path db = emptyDb("update.db", 4);

        VirusInfo byPackage = VirusInfo.add(100, 3, "Basic.Package", VirusFeature.of(Feature.PACKAGE_NAME, "com.example.basic"));
        byPackage.priority = 5;
        byPackage.text6 = "six";
        byPackage.text8 = "eight";
        byPackage.text10 = "ten";
        byPackage.value4 = 4;
        byPackage.value11 = 11;
        byPackage.value12 = 12;
        byPackage.values17.addAll(List.of(17, -17));
        byPackage.value18 = 18;
        VirusInfo byClass = VirusInfo.add(200, 3, "Evil.Payload", VirusFeature.of(Feature.CLASS_PREFIX, "com.evil.payload"),
            VirusFeature.of(Feature.APK_VERSION, "40-50"));
        byClass.priority = 9;
        VirusInfo side = VirusInfo.add(300, 7, "Side.Dex", VirusFeature.of(Feature.ZIP_ENTRY, "classes.dex|*|*"));
        side.value13 = 13;
        side.value14 = 14;
        side.texts15.add("fifteen");
        side.texts16.addAll(List.of("sixteen", ""));
        VirusInfo byCert = VirusInfo.add(50, 2, "By.Cert", VirusFeature.of(Feature.CERT_MD5, cert.toLowerCase()));
        VirusInfo unmatched = VirusInfo.add(400, 3, "Never", VirusFeature.of(Feature.PACKAGE_NAME, "com.example.other"));
        unmatched.priority = 100;

        eq(0, update(db, 11, List.of(byPackage, byClass, side, byCert, unmatched)), "first update");
        eq(List.of(50, 100, 200, 300, 400), ids(db), "records sorted by id");
        eq(11, header(db, 0).dataVersion, "dataVersion of the first update");
        MalwareRecord stored = record(db, 100);
        eq("Basic.Package", stored.text5, "text5 stored");
        eq(5, stored.priority, "priority stored");
        eq(Feature.PACKAGE_NAME, stored.features.get(0).kind, "feature kind stored without 0x4000");
        eq(List.of("com.example.basic"), stored.features.get(0).decode().strings, "feature blob");
        Feature version = record(db, 200).features.get(1).decode();
        eq(List.of(40), version.ints, "version lows");
        eq(List.of(50), version.highs, "version highs");

        long held = engineFor(db);
        long later = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(held), "init");
            VelScanResult r = scan(held, key(apk));
            eq(200, r.recordId, "the greater priority of the type-3 records decides");
            eq(3, r.recordType, "verdict type");
            eq("Evil.Payload", r.text5, "verdict text5");
            eq(1, r.matchedRecords.size(), "one side finding");
            MatchedRecordInfo m = r.matchedRecords.get(0);
            eq(List.of(300, 7, 13, 14), List.of(m.recordId, m.recordType, m.value13, m.value14), "side finding numbers");
            eq(List.of("fifteen"), m.texts15, "side finding texts15");
            eq(List.of("sixteen", ""), m.texts16, "side finding texts16");
            eq("Side.Dex", m.text5, "side finding text5");

            VirusInfo replaced = VirusInfo.add(200, 3, "Evil.Payload.Gone",
                VirusFeature.of(Feature.CLASS_PREFIX, "com.nobody.has.this"));
            replaced.priority = 9;
            eq(0, update(db, 12, List.of(replaced, VirusInfo.delete(300))), "second update");
            eq(List.of(50, 100, 200, 400), ids(db), "300 deleted");
            eq("Evil.Payload.Gone", record(db, 200).text5, "200 replaced");

            eq(200, scan(held, key(apk)).recordId, "an engine sees the update only after initScanner");
            eq(0, ApkScannerV2.initScanner(held), "re-init");
            VelScanResult r2 = scan(held, key(apk));
            eq(100, r2.recordId, "after the update record 100 decides");
            eq(List.of("eight", "six", 4, "ten", 11, 12, 18), List.of(r2.text8, r2.text6, r2.value4, r2.text10,
                r2.value11, r2.value12, r2.value18), "verdict fields copied");
            eq(List.of(17, -17), r2.values17, "values17 copied");
            isTrue(r2.matchedRecords.isEmpty(), "side finding gone");

            eq(0, update(db, 13, List.of(VirusInfo.delete(100), VirusInfo.delete(200), VirusInfo.delete(12345))),
                "third update");
            eq(0, ApkScannerV2.initScanner(later), "a fresh engine");
            VelScanResult r3 = scan(later, key(apk));
            eq(50, r3.recordId, "only the type-2 certificate record is left to decide");
            eq(2, r3.recordType, "type 2 verdict");
            eq(13, header(db, 0).dataVersion, "dataVersion of the third update");

            VirusInfo addThenDelete = VirusInfo.add(500, 3, "Transient", VirusFeature.of(Feature.PACKAGE_NAME, "com.example.basic"));
            VirusInfo deleteThenAdd = VirusInfo.add(50, 2, "By.Cert.Again", VirusFeature.of(Feature.CERT_MD5, cert));
            eq(0, update(db, 14, List.of(addThenDelete, VirusInfo.delete(500), VirusInfo.delete(50), deleteThenAdd)),
                "add-delete and delete-add in one update");
            eq(List.of(50, 400), ids(db), "500 gone, 50 back");
            eq("By.Cert.Again", record(db, 50).text5, "50 re-added");
        } finally {
            ApkScannerV2.deleteObject(held);
            ApkScannerV2.deleteObject(later);
        }
    }

    static void updateEdges() throws Exception {
        Path db = emptyDb("edges.db", 4);
        eq(0, update(db, 3, List.of(VirusInfo.add(9, 3, "nine", VirusFeature.of(Feature.PACKAGE_NAME, "a")),
            VirusInfo.add(1, 3, "one", VirusFeature.of(Feature.PACKAGE_NAME, "b")))), "seed");
        eq(List.of(1, 9), ids(db), "sorted");

        eq(0, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), new byte[0], new byte[0]), "both arrays empty");
        eq(List.of(1, 9), ids(db), "records kept");
        eq(0, header(db, 0).dataVersion, "empty server info: dataVersion 0");

        eq(0, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), new VirusServerInfo(8).toBytes(), new byte[0]),
            "empty list array");
        eq(8, header(db, 0).dataVersion, "empty list: dataVersion set");

        byte[] before = Files.readAllBytes(db);
        byte[] goodList = VirusInfo.listToBytes(List.of(VirusInfo.delete(1)));
        byte[] goodServer = new VirusServerInfo(99).toBytes();
        byte[][] badArrays = {
            Check.hex("01 02 03"),
            Check.hex("08"),
            UniAttribute.single("ak", new ApkKey()),
            new UniAttribute().putRaw("vsi", Check.hex("0A 06 00 0B")).putRaw("vil", Check.hex("09 00 FF")).encode(),
        };
        for (byte[] bad : badArrays) {
            String what = Check.toHex(Arrays.copyOf(bad, Math.min(6, bad.length)));
            eq(-2, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), bad, goodList), "undecodable vsi " + what);
            bytes(before, Files.readAllBytes(db), "file untouched by undecodable vsi " + what);
            eq(-2, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), goodServer, bad), "undecodable vil " + what);
            bytes(before, Files.readAllBytes(db), "file untouched by undecodable vil " + what);
        }

        VirusInfo refused = VirusInfo.add(9, 3, "nine-replaced", VirusFeature.of(Feature.PACKAGE_NAME, "com.a|com.b"),
            VirusFeature.raw(17394, "x"));
        VirusInfo refusedMin = VirusInfo.add(20, 3, "min-zero", VirusFeature.of(Feature.MIN_CLASS_SUFFIX, "0|Foo"));
        VirusInfo noFeatures = VirusInfo.add(30, 3, "no-features");
        VirusInfo noOp = VirusInfo.add(40, 3, "operation 0", VirusFeature.of(Feature.PACKAGE_NAME, "x"));
        noOp.operation = 0;
        eq(0, update(db, 21, List.of(refused, refusedMin, noFeatures, noOp)), "refused entries");
        eq(List.of(1, 9, 30), ids(db), "refused and operation-0 entries dropped, featureless entry kept");
        eq("nine", record(db, 9).text5, "refused replacement leaves the old record");
        isTrue(record(db, 30).features.isEmpty(), "featureless record stored");

        Path missing = scratchFile("absent.db");
        eq(-1, update(missing, 1, List.of()), "update of a missing file");
        isTrue(!Files.exists(missing), "no file created");
        Path junk = scratchFile("junk.db");
        byte[] junkBytes = new byte[100];
        new Random(3).nextBytes(junkBytes);
        Files.write(junk, junkBytes);
        eq(-2, update(junk, 1, List.of()), "update of an undecodable file");
        bytes(junkBytes, Files.readAllBytes(junk), "undecodable file left as it was");

        Path legacy = emptyDb("legacy-update.db", 3);
        eq(0, update(legacy, 5, List.of(VirusInfo.add(7, 3, "legacy", VirusFeature.of(Feature.PACKAGE_NAME, "com.example.basic")))),
            "legacy update");
        eq(3, header(legacy, 0).formatVersion, "stays legacy");
        eq(List.of(7), ids(legacy), "legacy records");
        long e = engineFor(legacy);
        try {
            eq(0, ApkScannerV2.initScanner(e), "legacy init");
            eq(7, scan(e, key(fixture("basic.apk"))).recordId, "legacy record matches");
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    static void featureCheck() throws Exception {
        RspFeatureCheck empty = featureCheck(new byte[0]);
        eq(2, empty.rspValue0, "empty request rspValue0");
        eq(-11, empty.resultCode, "empty request code");
        isTrue(empty.results.isEmpty(), "empty request results");
        byte[] good = ReqFeatureCheck.forPath(fixture("opcodes.apk").toString()).withKind(12, 100).toBytes();
        byte[][] malformed = {
            Check.hex("08"), Check.hex("08 0C"), Check.hex("FF FF FF FF"), Arrays.copyOf(good, good.length - 2),
            UniAttribute.single("REQFC", ReqFeatureCheck.forPath(fixture("opcodes.apk").toString()).withKind(12, 5)),
            new UniAttribute().putRaw("reqfc", Check.hex("0A 06 00 0B")).encode(),
        };
        for (byte[] m : malformed) {
            RspFeatureCheck r = featureCheck(m);
            eq(-11, r.resultCode, "malformed request " + Check.toHex(Arrays.copyOf(m, Math.min(8, m.length))));
            eq(0, r.manifestDigestCount, "malformed request count");
            isTrue(r.results.isEmpty(), "malformed request results");
        }
        // Outcomes are codes of the answer, never statuses of the method.
        Object[][] outcomes = {
            {"a missing .apk", ReqFeatureCheck.forPath(scratchFile("none.apk").toString()).withKind(12, 5), -2},
            {"kinds with limits of 0 or less, and unknown kinds",
                ReqFeatureCheck.forPath(fixture("opcodes.apk").toString()).withKind(12, 0).withKind(20, -1).withKind(7, 5), 0},
            {"no classes.dex, no MANIFEST.MF", ReqFeatureCheck.forPath(fixture("nodex.apk").toString()).withKind(12, 5)
                .withKind(20, 5), -201},
            {"a DEX image refused", ReqFeatureCheck.forPath(fixture("bad_dex_version.apk").toString()).withKind(12, 5), -5},
            {"no method qualifies", ReqFeatureCheck.forPath(fixture("basic.apk").toString()).withKind(12, 5), -12},
            {"upper-case .APK", ReqFeatureCheck.forPath(fixture("opcodes.apk").toString().replace(".apk", ".APK"))
                .withKind(12, 5), -2},
        };
        for (Object[] o : outcomes) {
            eq(o[2], featureCheck(((ReqFeatureCheck) o[1]).toBytes()).resultCode, (String) o[0]);
        }
        // Every fixture with the answers the fixture script worked out from the tools.
        int rows = 0;
        for (Path apk : fixtureApks()) {
            String name = apk.getFileName().toString().replaceAll("\\.apk$", "");
            Path answers = fixtures.resolve("expected").resolve(name).resolve("feature_check.txt");
            if (!Files.isRegularFile(answers)) {
                continue;
            }
            for (String line : Files.readAllLines(answers)) {
                Map<String, String> f = new TreeMap<>();
                for (String w : line.split(" ")) {
                    int eqAt = w.indexOf('=');
                    if (eqAt > 0) {
                        f.put(w.substring(0, eqAt), w.substring(eqAt + 1));
                    }
                }
                ReqFeatureCheck q = ReqFeatureCheck.forPath(apk.toString());
                int entry;
                int code;
                if (line.startsWith("opcodes ")) {
                    q.withKind(12, Integer.parseInt(f.get("max")));
                    code = Integer.parseInt(f.get("code"));
                    entry = 12;
                } else if (line.startsWith("manifest ")) {
                    q.withKind(20, Integer.parseInt(f.get("listed")));
                    q.simHashMinDigests = Integer.parseInt(f.get("min"));
                    q.maxManifestDigests = Integer.parseInt(f.get("total"));
                    code = Integer.parseInt(f.get("code")) * 100;
                    entry = f.get("entry").equals("-") ? -1 : Integer.parseInt(f.get("entry"));
                    eq(Integer.parseInt(f.get("count")), featureCheck(q.toBytes()).manifestDigestCount, name + ": " + line);
                } else {
                    continue;
                }
                RspFeatureCheck r = featureCheck(q.toBytes());
                eq(code, r.resultCode, name + ": " + line);
                List<String> want = f.get("digests").isEmpty() ? List.of() : Arrays.asList(f.get("digests").split(","));
                eq(want, entry < 0 ? List.of() : r.hexOf(entry), name + ": " + line);
                eq(want.isEmpty() ? 0 : 1, r.results.size(), name + ": entries of " + line);
                rows++;
            }
        }
        isTrue(rows >= 100, "answers checked: " + rows);
        Path notApk = scratchFile("basic.zip");
        Files.copy(fixture("basic.apk"), notApk);
        ReqFeatureCheck q = new ReqFeatureCheck();
        q.apkPath = notApk.toString();
        q.requestedKinds.put(12, 100);
        isTrue(featureCheck(q.toBytes()).resultCode != 0, "a path without .apk is refused in the response");

        for (Path apk : fixtureApks()) {
            ReqFeatureCheck r = new ReqFeatureCheck();
            r.apkPath = apk.toString();
            r.requestedKinds.put(ReqFeatureCheck.METHOD_OPCODE_DIGESTS, 1000);
            r.requestedKinds.put(ReqFeatureCheck.MANIFEST_DIGESTS, 100);
            r.simHashMinDigests = 1;
            r.maxManifestDigests = 100;
            RspFeatureCheck a = featureCheck(r.toBytes());
            eq(2, a.rspValue0, apk.getFileName() + " rspValue0");
            List<byte[]> ops = a.resultsOf(ReqFeatureCheck.METHOD_OPCODE_DIGESTS);
            for (int i = 0; i < ops.size(); i++) {
                eq(16, ops.get(i).length, apk.getFileName() + " opcode digest size");
                if (i > 0) {
                    isTrue(Arrays.compareUnsigned(ops.get(i - 1), ops.get(i)) < 0, apk.getFileName() + " digests ascending and distinct");
                }
            }
            for (byte[] s : a.resultsOf(ReqFeatureCheck.MANIFEST_SIMHASH)) {
                eq(16, s.length, apk.getFileName() + " SimHash size");
            }
            bytes(UniAttribute.single("rspfc", a), featureCheckBytes(r.toBytes()), apk.getFileName() + " repeatable");
        }
    }

    static byte[] featureCheckBytes(byte[] request) {
        ResultHolder h = new ResultHolder();
        eq(0, ApkScannerV2.getOpcode(request, h), "getOpcode status");
        return h.bytes();
    }

    /** One row of the null-argument table: the call, its status, its hand-backs. */
    interface HolderCall {
        int run(ResultHolder h);
    }

    static Object[] nullCase(String what, HolderCall call, int status, int handBacks, byte[] handed) {
        return new Object[] {what, call, status, handBacks, handed};
    }

    /**
     * Null strings are "", null arrays empty ones, a null holder skips the hand-back, and
     * a handle of 0 is refused with -1 before anything is handed back.
     */
    static void nullArguments() throws Exception {
        Path db = emptyDb("nulls.db", 4);
        eq(0, update(db, 5, List.of()), "dataVersion 5");
        long e = engineFor(db);
        byte[] req = ak(key(fixture("basic.apk")));
        try {
            eq(0, ApkScannerV2.initScanner(e), "init");
            byte[] emptyRequestScan = scanBytes(e, new byte[0]);
            byte[] missingHeader = headerBytes(scratchFile("none.db"));
            List<Object[]> cases = new ArrayList<>(List.of(
                nullCase("initScanner(0)", h -> ApkScannerV2.initScanner(0), -1, 0, null),
                nullCase("scan with handle 0", h -> ApkScannerV2.scanApkBytes(0, req, h), -1, 0, null),
                nullCase("scan of a null request", h -> ApkScannerV2.scanApkBytes(e, null, h), 0, 1, emptyRequestScan),
                nullCase("scan with a null holder", h -> ApkScannerV2.scanApkBytes(e, req, null), 0, 0, null),
                nullCase("extraction of a null request", h -> ApkScannerV2.extractApkInfo(null, h), 0, 1,
                    defaultResultBytes()),
                nullCase("extraction with a null holder", h -> ApkScannerV2.extractApkInfo(req, null), 0, 0, null),
                nullCase("header of a null path", h -> ApkScannerV2.nativeLoadZkfHeaderBytes(0, null, h), -1, 1,
                    missingHeader),
                nullCase("header with a null holder",
                    h -> ApkScannerV2.nativeLoadZkfHeaderBytes(0, db.toString(), null), 0, 0, null),
                nullCase("update of a null path",
                    h -> ApkScannerV2.nativeUpdateMalwareInfoBytes(0, null, new byte[0], new byte[0]), -1, 0, null),
                nullCase("newObject of a null path, then initScanner", h -> {
                    long n = ApkScannerV2.newObject(0, null);
                    isTrue(n != 0, "a handle for the null path");
                    int st = ApkScannerV2.initScanner(n);
                    ApkScannerV2.deleteObject(n);
                    return st;
                }, -1, 0, null),
                // Last: two null arrays are two empty ones, so dataVersion becomes 0.
                nullCase("update with null arrays",
                    h -> ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), null, null), 0, 0, null)));
            cases.add(nullCase("getOpcode of a null request", h -> ApkScannerV2.getOpcode(null, h), 0, 1,
                featureCheckBytes(new byte[0])));
            cases.add(nullCase("getOpcode with a null holder", h -> ApkScannerV2.getOpcode(new byte[0], null), 0, 0,
                null));
            for (Object[] c : cases) {
                String what = (String) c[0];
                ResultHolder h = new ResultHolder();
                int st;
                try {
                    st = ((HolderCall) c[1]).run(h);
                } catch (Throwable thrown) {
                    fail(what + " let " + thrown + " reach Java");
                    return;
                }
                eq(c[2], st, what + ": status");
                eq(c[3], h.calls(), what + ": hand-backs");
                if (c[4] != null) {
                    bytes((byte[]) c[4], h.bytes(), what + ": handed back");
                }
            }
            eq(0, header(db, 0).dataVersion, "null arrays applied as an empty update");
            eq(0, ApkScannerV2.initScanner(e), "the database is still fine");
            eq("com.example.basic", scan(e, req).apkKey.packageName, "and scans still work");
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    static void concurrency() throws Exception {
        Path db = scratchFile("threads.db");
        DbFile.writeEmpty(db, 4, 0, curKey, legKey);
        eq(0, update(db, 1, List.of(
            VirusInfo.add(10, 3, "dex", VirusFeature.of(Feature.ZIP_ENTRY, "classes.dex|*|*")),
            VirusInfo.add(20, 3, "evil", VirusFeature.of(Feature.CLASS_PREFIX, "com.evil")),
            VirusInfo.add(30, 7, "side", VirusFeature.of(Feature.CONSTANT_STRING, "zx81-premium-sms")))), "records");
        List<Path> apks = fixtureApks();
        long e = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(e), "init");
            Map<Path, byte[]> scanOne = new TreeMap<>();
            Map<Path, byte[]> extractOne = new TreeMap<>();
            Map<Path, byte[]> checkOne = new TreeMap<>();
            for (Path apk : apks) {
                scanOne.put(apk, scanBytes(e, ak(key(apk))));
                extractOne.put(apk, extractBytes(ak(key(apk))));
                checkOne.put(apk, featureCheckBytes(opcodeRequest(apk)));
            }
            int threads = 8;
            int checkThreads = 3;
            int rounds = 25;
            ExecutorService pool = Executors.newFixedThreadPool(threads + 1 + checkThreads);
            CountDownLatch go = new CountDownLatch(1);
            List<Future<String>> done = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                final int seat = t;
                done.add(pool.submit((Callable<String>) () -> {
                    go.await();
                    for (int i = 0; i < rounds; i++) {
                        Path apk = apks.get((seat + i) % apks.size());
                        if (!Arrays.equals(scanOne.get(apk), scanBytes(e, ak(key(apk))))) {
                            return "scan of " + apk.getFileName() + " on thread " + seat + " differs";
                        }
                    }
                    return null;
                }));
            }
            done.add(pool.submit((Callable<String>) () -> {
                go.await();
                for (int i = 0; i < rounds * 2; i++) {
                    Path apk = apks.get(i % apks.size());
                    if (!Arrays.equals(extractOne.get(apk), extractBytes(ak(key(apk))))) {
                        return "extraction of " + apk.getFileName() + " differs";
                    }
                }
                return null;
            }));
            // Feature checks on threads of their own, each opening APKs beside the
            // scans and the extraction.
            for (int t = 0; t < checkThreads; t++) {
                final int seat = t;
                done.add(pool.submit((Callable<String>) () -> {
                    go.await();
                    for (int i = 0; i < rounds; i++) {
                        Path apk = apks.get((seat * 7 + i) % apks.size());
                        if (!Arrays.equals(checkOne.get(apk), featureCheckBytes(opcodeRequest(apk)))) {
                            return "feature check of " + apk.getFileName() + " on thread " + seat + " differs";
                        }
                    }
                    return null;
                }));
            }
            go.countDown();
            for (Future<String> f : done) {
                String problem = f.get();
                if (problem != null) {
                    fail(problem);
                }
            }
            pool.shutdown();
        } finally {
            ApkScannerV2.deleteObject(e);
        }
    }

    static byte[] opcodeRequest(Path apk) {
        ReqFeatureCheck r = new ReqFeatureCheck();
        r.apkPath = apk.toString();
        r.requestedKinds.put(ReqFeatureCheck.METHOD_OPCODE_DIGESTS, 1000);
        r.requestedKinds.put(ReqFeatureCheck.MANIFEST_DIGESTS, 100);
        r.simHashMinDigests = 1;
        r.maxManifestDigests = 100;
        return r.toBytes();
    }

    // ---------------------------------------------------------------- fuzz

    static byte[] mutate(Random rnd, byte[] seed) {
        byte[] b = seed.clone();
        switch (rnd.nextInt(5)) {
            case 0: {
                byte[] r = new byte[rnd.nextInt(80)];
                rnd.nextBytes(r);
                return r;
            }
            case 1:
                return Arrays.copyOf(b, rnd.nextInt(b.length + 1));
            case 2: {
                int at = rnd.nextInt(b.length + 1);
                byte[] r = new byte[b.length + 1 + rnd.nextInt(8)];
                System.arraycopy(b, 0, r, 0, at);
                for (int i = at; i < at + r.length - b.length; i++) {
                    r[i] = (byte) rnd.nextInt(256);
                }
                System.arraycopy(b, at, r, at + r.length - b.length, b.length - at);
                return r;
            }
            default: {
                int flips = 1 + rnd.nextInt(6);
                for (int i = 0; i < flips && b.length > 0; i++) {
                    int v = rnd.nextInt(4);
                    int pos = rnd.nextInt(b.length);
                    b[pos] = v == 0 ? (byte) 0xFF : v == 1 ? (byte) 0x7F : (byte) rnd.nextInt(256);
                }
                return b;
            }
        }
    }

    /** The result must decode when one was handed back; malformed requests are the library's business. */
    static void decodes(byte[] result, String what) {
        if (result == null) {
            fail(what + ": no result handed back");
        }
        try {
            UniAttribute.decode(result);
        } catch (ZelException e) {
            fail(what + ": result does not decode: " + e.getMessage());
        }
    }

    static void fuzz(int rounds) throws Exception {
        Random rnd = new Random(20261227L);
        List<Path> apks = fixtureApks();
        Path db = scratchFile("fuzz.db");
        DbFile.writeEmpty(db, 4, 0, curKey, legKey);
        eq(0, update(db, 1, List.of(VirusInfo.add(10, 3, "dex", VirusFeature.of(Feature.ZIP_ENTRY, "classes.dex|*|*")))),
            "seed");
        // Mutated APKs start from every fixture, the hostile ones included.
        List<byte[]> apkSeeds = new ArrayList<>();
        for (Path apk : apks) {
            apkSeeds.add(Files.readAllBytes(apk));
        }
        Path mutatedApk = scratchFile("mutated.apk");
        List<byte[]> akSeeds = new ArrayList<>();
        for (Path apk : apks) {
            akSeeds.add(ak(key(apk)));
        }
        ApkKey full = key(fixture("basic.apk"));
        full.packageName = "p";
        full.certMd5 = "c";
        full.versionCode = 42;
        akSeeds.add(ak(full));
        akSeeds.add(ak(key(mutatedApk)));
        List<byte[]> reqSeeds = new ArrayList<>();
        for (Path apk : apks) {
            reqSeeds.add(opcodeRequest(apk));
        }
        reqSeeds.add(opcodeRequest(mutatedApk));
        VirusInfo rich = VirusInfo.add(77, 3, "rich", VirusFeature.of(Feature.APK_VERSION, "1-100"),
            VirusFeature.of(Feature.CONSTANT_STRING, "a\\|b|c"), VirusFeature.of(Feature.MIN_CLASS_SUFFIX, "1|Sender"));
        rich.texts15.add("t");
        rich.values17.add(3);
        byte[] vilSeed = VirusInfo.listToBytes(List.of(rich, VirusInfo.delete(10)));
        byte[] vsiSeed = new VirusServerInfo(5).toBytes();

        long e = engineFor(db);
        try {
            eq(0, ApkScannerV2.initScanner(e), "init");
            for (int i = 0; i < rounds; i++) {
                ResultHolder h = new ResultHolder();
                switch (i % 7) {
                    case 0:
                        eq(0, ApkScannerV2.scanApkBytes(e, mutate(rnd, akSeeds.get(rnd.nextInt(akSeeds.size()))), h), "fuzz scan");
                        decodes(h.bytes(), "fuzz scan");
                        break;
                    case 1:
                        eq(0, ApkScannerV2.extractApkInfo(mutate(rnd, akSeeds.get(rnd.nextInt(akSeeds.size()))), h),
                            "fuzz extraction");
                        decodes(h.bytes(), "fuzz extraction");
                        break;
                    case 2: {
                        int st = ApkScannerV2.getOpcode(mutate(rnd, reqSeeds.get(rnd.nextInt(reqSeeds.size()))), h);
                        isTrue(st == 0 || st == -13, "fuzz getOpcode status " + st);
                        if (st == 0) {
                            decodes(h.bytes(), "fuzz getOpcode");
                        }
                        break;
                    }
                    case 3: {
                        Path copy = scratchFile("fuzz-update.db");
                        Files.copy(db, copy);
                        byte[] vsi = rnd.nextBoolean() ? mutate(rnd, vsiSeed) : vsiSeed;
                        byte[] vil = rnd.nextBoolean() ? mutate(rnd, vilSeed) : vilSeed;
                        int st = ApkScannerV2.nativeUpdateMalwareInfoBytes(0, copy.toString(), vsi, vil);
                        isTrue(st == 0 || st == -2, "fuzz update status " + st);
                        if (st == 0) {
                            long c = engineFor(copy);
                            eq(0, ApkScannerV2.initScanner(c), "a database an update wrote loads");
                            ApkScannerV2.deleteObject(c);
                        }
                        Files.delete(copy);
                        break;
                    }
                    case 4: {
                        Path f = scratchFile("fuzz-header.db");
                        Files.write(f, mutate(rnd, Files.readAllBytes(db)));
                        int st = ApkScannerV2.nativeLoadZkfHeaderBytes(0, f.toString(), h);
                        isTrue(st == 0 || st == -2, "fuzz header status " + st);
                        decodes(h.bytes(), "fuzz header");
                        long c = engineFor(f);
                        int init = ApkScannerV2.initScanner(c);
                        isTrue(init == 0 || init == -2, "fuzz initScanner status " + init);
                        decodes(scanBytes(c, akSeeds.get(0)), "scan with a fuzzed database");
                        ApkScannerV2.deleteObject(c);
                        Files.delete(f);
                        break;
                    }
                    case 5: {
                        String p = scratch.resolve("absent").toString() + "/" + randomName(rnd);
                        eq(-1, ApkScannerV2.nativeLoadZkfHeaderBytes(0, p, h), "header of an absent odd path");
                        decodes(h.bytes(), "header of an absent odd path");
                        eq(-1, ApkScannerV2.nativeUpdateMalwareInfoBytes(0, p, vsiSeed, vilSeed), "update of an absent odd path");
                        long c = ApkScannerV2.newObject(0, p);
                        eq(-1, ApkScannerV2.initScanner(c), "initScanner of an absent odd path");
                        ApkScannerV2.deleteObject(c);
                        break;
                    }
                    default: {
                        Files.write(mutatedApk, mutate(rnd, apkSeeds.get(rnd.nextInt(apkSeeds.size()))));
                        decodes(scanBytes(e, ak(key(mutatedApk))), "scan of a mutated APK");
                        decodes(extractBytes(ak(key(mutatedApk))), "extraction of a mutated APK");
                        break;
                    }
                }
            }
        } finally {
            ApkScannerV2.deleteObject(e);
        }
        System.out.println("fuzz: " + rounds + " rounds");
    }

    /** A name of odd characters: NUL, unpaired surrogates, supplementary characters, no '/'. */
    static String randomName(Random rnd) {
        StringBuilder b = new StringBuilder();
        int n = 1 + rnd.nextInt(12);
        for (int i = 0; i < n; i++) {
            switch (rnd.nextInt(6)) {
                case 0: b.append('\0'); break;
                case 1: b.append((char) (0xD800 + rnd.nextInt(0x800))); break;
                case 2: b.appendCodePoint(0x10000 + rnd.nextInt(0xF0000)); break;
                case 3: b.append((char) (0x80 + rnd.nextInt(0x780))); break;
                default: b.append((char) ('a' + rnd.nextInt(26))); break;
            }
        }
        return b.toString();
    }
}
