package orvex.common.module.velscanner.impl.host;

import java.io.PrintStream;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import orvex.common.module.velscanner.impl.ApkScannerV2;
import orvex.common.module.velscanner.impl.ResultHolder;
import orvex.common.module.velscanner.impl.codec.ApkKey;
import orvex.common.module.velscanner.impl.codec.MatchedRecordInfo;
import orvex.common.module.velscanner.impl.codec.ReqFeatureCheck;
import orvex.common.module.velscanner.impl.codec.RspFeatureCheck;
import orvex.common.module.velscanner.impl.codec.UniAttribute;
import orvex.common.module.velscanner.impl.codec.VelScanResult;
import orvex.common.module.velscanner.impl.codec.ZelException;
import orvex.common.module.velscanner.impl.host.ScanCli.Args;

/** The subcommands that read APKs: scan, extract and check. */
final class ApkCommands {
    private ApkCommands() {
    }

    // ------------------------------------------------------------------ scan

    static int scan(Args a, PrintStream out, PrintStream err) {
        String db = a.value("--db");
        if (db == null) {
            throw a.usage("--db DB names the database to scan against");
        }
        if (a.words.isEmpty()) {
            throw a.usage("no APK named");
        }
        boolean json = a.flag("--json");
        boolean brief = a.flag("--brief");

        long engine = ApkScannerV2.newObject(0, db);
        try {
            int init = ApkScannerV2.initScanner(engine);
            if (init != 0) {
                String why = "the database " + db + " does not load: " + Statuses.init(init);
                for (String apk : a.words) {
                    if (json) {
                        out.println(Json.write(Json.object().with("apk", apk).with("outcome", "error")
                                .with("error", "not scanned: " + why)));
                    } else {
                        out.println(apk + ": error: not scanned (the database does not load)");
                    }
                }
                err.println(ScanCli.TOOL + " scan: " + why);
                return ScanCli.ERROR;
            }
            int errors = 0;
            int found = 0;
            boolean first = true;
            for (String apk : a.words) {
                if (!json && !brief && !first) {
                    out.println();
                }
                first = false;
                int rc = scanOne(engine, apk, json, brief, out);
                errors += rc == ScanCli.ERROR ? 1 : 0;
                found += rc == ScanCli.FOUND ? 1 : 0;
            }
            if (errors > 0) {
                err.println(ScanCli.TOOL + " scan: " + errors + " of " + Show.count(a.words.size(), "APK")
                        + " could not be scanned");
                return ScanCli.ERROR;
            }
            return found > 0 ? ScanCli.FOUND : ScanCli.OK;
        } finally {
            ApkScannerV2.deleteObject(engine);
        }
    }

    /** Scans one APK and prints its report; returns OK (clean), FOUND or ERROR. */
    private static int scanOne(long engine, String apk, boolean json, boolean brief, PrintStream out) {
        Path p = Paths.get(apk);
        String problem = ScanCli.fileProblem(p);
        if (problem != null) {
            return apkError(out, json, apk, problem, null, null);
        }
        ResultHolder holder = new ResultHolder();
        byte[] request = UniAttribute.single("ak", ApkKey.forPath(p.toAbsolutePath().toString()));
        int status = ApkScannerV2.scanApkBytes(engine, request, holder);
        if (holder.bytes() == null) {
            return apkError(out, json, apk, "the library handed back no result (scan status " + status + ")",
                    status, null);
        }
        VelScanResult r;
        try {
            r = VelScanResult.fromBytes(holder.bytes());
        } catch (ZelException e) {
            return apkError(out, json, apk, "the library's result does not decode: " + e.getMessage(), status, null);
        }
        if (status != 0) {
            return apkError(out, json, apk, "scan status " + status + ": " + Statuses.scan(status), status, r);
        }
        if (!archiveOpened(r)) {
            return apkError(out, json, apk, "the archive did not open: the library cannot read it as a ZIP"
                    + " archive (empty, truncated, damaged, or not an APK)", status, r);
        }
        boolean detected = hasVerdict(r) || !r.matchedRecords.isEmpty();
        if (json) {
            out.println(Json.write(Json.object().with("apk", apk).with("outcome", detected ? "detected" : "clean")
                    .with("scanStatus", status).with("result", resultJson(r))));
        } else {
            out.println(apk + ": " + summary(r));
            if (!brief) {
                printResult(out, r);
            }
        }
        return detected ? ScanCli.FOUND : ScanCli.OK;
    }

    private static int apkError(PrintStream out, boolean json, String apk, String why, Integer status,
            VelScanResult r) {
        printError(out, json, apk, why, "scanStatus", status, "result", r == null ? null : resultJson(r));
        return ScanCli.ERROR;
    }

    /**
     * One APK's error line, or its JSON object with the native status and the
     * decoded answer under the given keys when there are any.
     */
    private static void printError(PrintStream out, boolean json, String apk, String why, String statusKey,
            Integer status, String answerKey, Json.Obj answer) {
        if (json) {
            Json.Obj o = Json.object().with("apk", apk).with("outcome", "error").with("error", why);
            if (status != null) {
                o.with(statusKey, status);
            }
            if (answer != null) {
                o.with(answerKey, answer);
            }
            out.println(Json.write(o));
        } else {
            out.println(apk + ": error: " + why);
        }
    }

    /**
     * Whether the scan opened the archive. The request names only the path, so a scan that
     * opens the archive completes the package facts and always measures the file: its size
     * (the low 32 bits of the length) is non-zero unless the length is a multiple of 4 GiB.
     * When the archive does not open, nothing is filled in: the size stays 0 and the
     * certificate text, the classes.dex digests and the package name stay empty. Those four
     * together are the rule (ScanEngine::scanApk in scanner/scan_driver.cc).
     */
    static boolean archiveOpened(VelScanResult r) {
        return r.apkKey.apkSize != 0 || !r.apkKey.certMd5.isEmpty() || !r.dexDigests.isEmpty()
                || !r.apkKey.packageName.isEmpty();
    }

    /**
     * Whether a record decided the verdict. With none the scan leaves recordType 1, recordId 0
     * and every verdict field empty; a record of type 1 and id 0 with every verdict field
     * empty cannot be told from that.
     */
    static boolean hasVerdict(VelScanResult r) {
        return !(r.recordType == 1 && r.recordId == 0 && r.text5.isEmpty() && r.text6.isEmpty()
                && r.text8.isEmpty() && r.text10.isEmpty() && r.value4 == 0 && r.value11 == 0 && r.value12 == 0
                && r.values17.isEmpty() && r.value18 == 0);
    }

    static String summary(VelScanResult r) {
        boolean verdict = hasVerdict(r);
        if (!verdict && r.matchedRecords.isEmpty()) {
            return "clean (no record matched)";
        }
        StringBuilder b = new StringBuilder("detected: ");
        if (verdict) {
            b.append("record ").append(r.recordId).append(' ').append(Show.q(r.text5)).append(" (type ")
                    .append(r.recordType).append(')');
        } else {
            b.append("no verdict record");
        }
        if (!r.matchedRecords.isEmpty()) {
            b.append("; side finding").append(r.matchedRecords.size() == 1 ? "" : "s").append(": ");
            for (int i = 0; i < r.matchedRecords.size(); i++) {
                MatchedRecordInfo m = r.matchedRecords.get(i);
                b.append(i == 0 ? "" : ", ").append("record ").append(m.recordId).append(' ').append(Show.q(m.text5))
                        .append(" (type ").append(m.recordType).append(')');
            }
        }
        return b.toString();
    }

    static void printApkKey(PrintStream out, ApkKey k) {
        Show.field(out, "package name", "0.0 apkKey.packageName", k.packageName);
        Show.field(out, "key text 1 (carried)", "0.1 apkKey.keyText1", k.keyText1);
        Show.field(out, "certificate text", "0.2 apkKey.certMd5", k.certMd5);
        Show.field(out, "key text 3 (carried)", "0.3 apkKey.keyText3", k.keyText3);
        Show.field(out, "version code", "0.4 apkKey.versionCode", k.versionCode);
        Show.field(out, "file size in bytes", "0.5 apkKey.apkSize", k.apkSize);
        Show.field(out, "path", "0.6 apkKey.apkPath", k.apkPath);
        Show.field(out, "key value 7 (carried)", "0.7 apkKey.keyValue7", k.keyValue7);
    }

    static void printResult(PrintStream out, VelScanResult r) {
        printApkKey(out, r.apkKey);
        Show.field(out, "classes.dex digests", "11 dexDigests", r.dexDigests);
        if (hasVerdict(r)) {
            Show.field(out, "verdict record id", "5 recordId", r.recordId);
            Show.field(out, "verdict record type", "1 recordType", r.recordType);
            Show.field(out, "verdict record name", "6 text5", r.text5);
            Show.field(out, "verdict record text6", "3 text6", r.text6);
            Show.field(out, "verdict record text8", "2 text8", r.text8);
            Show.field(out, "verdict record text10", "7 text10", r.text10);
            Show.field(out, "verdict record value4", "4 value4", r.value4);
            Show.field(out, "verdict record value11", "9 value11", r.value11);
            Show.field(out, "verdict record value12", "10 value12", r.value12);
            Show.field(out, "verdict record values17", "13 values17", r.values17);
            Show.field(out, "verdict record value18", "14 value18", r.value18);
        } else {
            Show.field(out, "verdict", "1 recordType, 5 recordId", Show.plain("none: no record decided it (type "
                    + r.recordType + ", id " + r.recordId + ")"));
        }
        Show.field(out, "unused (always 0)", "8 resultValue8", r.resultValue8);
        Show.field(out, "side findings", "12 matchedRecords", r.matchedRecords.size());
        for (int i = 0; i < r.matchedRecords.size(); i++) {
            MatchedRecordInfo m = r.matchedRecords.get(i);
            String n = "side finding " + (i + 1) + " ";
            String t = "12[" + i + "].";
            Show.field(out, n + "record id", t + "0 recordId", m.recordId);
            Show.field(out, n + "record type", t + "1 recordType", m.recordType);
            Show.field(out, n + "record name", t + "6 text5", m.text5);
            Show.field(out, n + "value13", t + "2 value13", m.value13);
            Show.field(out, n + "value14", t + "3 value14", m.value14);
            Show.field(out, n + "texts15", t + "4 texts15", m.texts15);
            Show.field(out, n + "texts16", t + "5 texts16", m.texts16);
        }
    }

    static Json.Obj apkKeyJson(ApkKey k) {
        return Json.object().with("packageName", k.packageName).with("keyText1", k.keyText1)
                .with("certMd5", k.certMd5).with("keyText3", k.keyText3).with("versionCode", k.versionCode)
                .with("apkSize", k.apkSize).with("apkPath", k.apkPath).with("keyValue7", k.keyValue7);
    }

    static Json.Obj resultJson(VelScanResult r) {
        List<Object> matched = new ArrayList<>();
        for (MatchedRecordInfo m : r.matchedRecords) {
            matched.add(Json.object().with("recordId", m.recordId).with("recordType", m.recordType)
                    .with("value13", m.value13).with("value14", m.value14).with("texts15", m.texts15)
                    .with("texts16", m.texts16).with("text5", m.text5));
        }
        return Json.object().with("apkKey", apkKeyJson(r.apkKey)).with("recordType", r.recordType)
                .with("text8", r.text8).with("text6", r.text6).with("value4", r.value4)
                .with("recordId", r.recordId).with("text5", r.text5).with("text10", r.text10)
                .with("resultValue8", r.resultValue8).with("value11", r.value11).with("value12", r.value12)
                .with("dexDigests", r.dexDigests).with("matchedRecords", matched).with("values17", r.values17)
                .with("value18", r.value18);
    }

    // ------------------------------------------------------------------ extract

    static int extract(Args a, PrintStream out, PrintStream err) {
        if (a.words.isEmpty()) {
            throw a.usage("no APK named");
        }
        boolean json = a.flag("--json");
        int errors = 0;
        long[] probe = {0};
        try {
            boolean first = true;
            for (String apk : a.words) {
                if (!json && !first) {
                    out.println();
                }
                first = false;
                errors += extractOne(apk, json, out, probe) ? 0 : 1;
            }
        } finally {
            if (probe[0] != 0) {
                ApkScannerV2.deleteObject(probe[0]);
            }
        }
        if (errors > 0) {
            err.println(ScanCli.TOOL + " extract: " + errors + " of " + Show.count(a.words.size(), "APK")
                    + " could not be read");
            return ScanCli.ERROR;
        }
        return ScanCli.OK;
    }

    private static boolean extractOne(String apk, boolean json, PrintStream out, long[] probe) {
        Path p = Paths.get(apk);
        String problem = ScanCli.fileProblem(p);
        Integer status = null;
        VelScanResult r = null;
        String note = null;
        if (problem == null) {
            ResultHolder holder = new ResultHolder();
            status = ApkScannerV2.extractApkInfo(
                    UniAttribute.single("ak", ApkKey.forPath(p.toAbsolutePath().toString())), holder);
            if (holder.bytes() == null) {
                problem = "the library handed back no result (extraction status " + status + ")";
            } else {
                try {
                    r = VelScanResult.fromBytes(holder.bytes());
                } catch (ZelException e) {
                    problem = "the library's result does not decode: " + e.getMessage();
                }
            }
            if (problem == null && status != 0) {
                problem = "extraction status " + status + ": " + Statuses.scan(status);
            }
            if (problem == null && r.apkKey.certMd5.isEmpty() && r.dexDigests.isEmpty()) {
                // The extraction's result cannot tell an archive that did not open from one
                // without signature blocks and classes.dex: a scan with an empty engine can.
                if (!opens(p, probe)) {
                    problem = "the archive did not open: the library cannot read it as a ZIP archive"
                            + " (empty, truncated, damaged, or not an APK)";
                } else {
                    note = "nothing to extract: no readable .RSA or .DSA signature block and no classes.dex digest";
                }
            }
        }
        if (json) {
            Json.Obj o = Json.object().with("apk", apk).with("outcome", problem == null ? "extracted" : "error");
            if (problem != null) {
                o.with("error", problem);
            }
            if (status != null) {
                o.with("extractStatus", status);
            }
            if (r != null) {
                o.with("certMd5", r.apkKey.certMd5).with("dexDigests", r.dexDigests);
            }
            if (note != null) {
                o.with("note", note);
            }
            out.println(Json.write(o));
        } else if (problem != null) {
            out.println(apk + ": error: " + problem);
        } else {
            out.println(apk + ": extracted" + (note == null ? "" : " (" + note + ")"));
            Show.field(out, "certificate text", "0.2 apkKey.certMd5", r.apkKey.certMd5);
            Show.field(out, "classes.dex digests", "11 dexDigests", r.dexDigests);
        }
        return problem == null;
    }

    /** Whether the library opens the archive: a scan with an engine that holds no records. */
    private static boolean opens(Path apk, long[] probe) {
        if (probe[0] == 0) {
            probe[0] = ApkScannerV2.newObject(0, "");
        }
        ResultHolder h = new ResultHolder();
        ApkScannerV2.scanApkBytes(probe[0], UniAttribute.single("ak", ApkKey.forPath(apk.toAbsolutePath().toString())),
                h);
        if (h.bytes() == null) {
            return true;
        }
        try {
            return archiveOpened(VelScanResult.fromBytes(h.bytes()));
        } catch (ZelException e) {
            return true;
        }
    }

    // ------------------------------------------------------------------ check

    static final int OPCODES = ReqFeatureCheck.METHOD_OPCODE_DIGESTS;
    static final int MANIFEST = ReqFeatureCheck.MANIFEST_DIGESTS;
    static final int SIMHASH = ReqFeatureCheck.MANIFEST_SIMHASH;

    /** The --kinds list: kind code to limit, in the order of the request map. */
    static TreeMap<Integer, Integer> kinds(Args a) {
        String list = a.value("--kinds");
        if (list == null) {
            list = "opcodes,manifest";
        }
        TreeMap<Integer, Integer> kinds = new TreeMap<>();
        for (String part : list.split(",", -1)) {
            String s = part.strip();
            int eq = s.indexOf('=');
            String name = (eq < 0 ? s : s.substring(0, eq)).strip();
            int code;
            if (name.equals("opcodes") || name.equals("12")) {
                code = OPCODES;
            } else if (name.equals("manifest") || name.equals("20")) {
                code = MANIFEST;
            } else if (name.matches("-?[0-9]+")) {
                code = parse(a, name, "a kind code");
            } else {
                throw a.usage("unknown kind '" + name + "' in --kinds (opcodes, manifest or a number)");
            }
            int limit = eq >= 0 ? parse(a, s.substring(eq + 1).strip(), "the limit of kind " + name)
                    : code == OPCODES ? 1000 : code == MANIFEST ? 100 : 1;
            if (kinds.put(code, limit) != null) {
                throw a.usage("kind " + code + " given twice in --kinds");
            }
        }
        return kinds;
    }

    private static int parse(Args a, String s, String what) {
        try {
            return Integer.parseInt(s);
        } catch (NumberFormatException e) {
            throw a.usage(what + " must be a 32-bit decimal number, not '" + s + "'");
        }
    }

    static int check(Args a, PrintStream out, PrintStream err) {
        if (a.words.isEmpty()) {
            throw a.usage("no APK named");
        }
        boolean json = a.flag("--json");
        TreeMap<Integer, Integer> kinds = kinds(a);
        int maxManifest = a.intValue("--max-manifest", 100);
        int simHashMin = a.intValue("--simhash-min", 0);
        int errors = 0;
        long[] probe = {0};
        try {
            boolean first = true;
            for (String apk : a.words) {
                if (!json && !first) {
                    out.println();
                }
                first = false;
                Path p = Paths.get(apk);
                String problem = ScanCli.fileProblem(p);
                if (problem != null) {
                    errors++;
                    checkError(out, json, apk, problem, null, null);
                    continue;
                }
                ReqFeatureCheck q = new ReqFeatureCheck();
                q.apkPath = p.toAbsolutePath().toString();
                q.requestedKinds = new TreeMap<>(kinds);
                q.simHashMinDigests = simHashMin;
                q.maxManifestDigests = maxManifest;
                ResultHolder holder = new ResultHolder();
                int status;
                try {
                    status = ApkScannerV2.getOpcode(q.toBytes(), holder);
                } catch (UnsatisfiedLinkError e) {
                    if (e.getMessage() == null || !e.getMessage().contains("getOpcode")) {
                        throw e;
                    }
                    String why = "this library lacks the feature check: " + ScanCli.libraryName()
                            + " does not export getOpcode";
                    for (String each : a.words) {
                        checkError(out, json, each, "not checked: " + why, null, null);
                    }
                    err.println(ScanCli.TOOL + " check: " + why);
                    return ScanCli.ERROR;
                }
                if (!checkOne(apk, p, kinds, status, holder, json, out, probe)) {
                    errors++;
                }
            }
        } finally {
            if (probe[0] != 0) {
                ApkScannerV2.deleteObject(probe[0]);
            }
        }
        if (errors > 0) {
            err.println(ScanCli.TOOL + " check: " + errors + " of " + Show.count(a.words.size(), "APK")
                    + " could not be checked");
            return ScanCli.ERROR;
        }
        return ScanCli.OK;
    }

    private static void checkError(PrintStream out, boolean json, String apk, String why, Integer status,
            RspFeatureCheck r) {
        printError(out, json, apk, why, "status", status, "response", r == null ? null : rspJson(r));
    }

    /** Reports one answered feature check; false when it counts as an error. */
    private static boolean checkOne(String apk, Path p, TreeMap<Integer, Integer> kinds, int status,
            ResultHolder holder, boolean json, PrintStream out, long[] probe) {
        if (status != 0) {
            checkError(out, json, apk, "getOpcode status " + status + ": " + Statuses.opcode(status), status, null);
            return false;
        }
        if (holder.bytes() == null) {
            checkError(out, json, apk, "the library handed back no response (status 0)", status, null);
            return false;
        }
        RspFeatureCheck r;
        try {
            r = RspFeatureCheck.fromBytes(holder.bytes());
        } catch (ZelException e) {
            checkError(out, json, apk, "the library's response does not decode: " + e.getMessage(), status, null);
            return false;
        }
        boolean opcodes = kinds.getOrDefault(OPCODES, 0) > 0;
        boolean manifest = kinds.getOrDefault(MANIFEST, 0) > 0;
        String whole = null;
        if (r.resultCode == -11) {
            whole = "result code -11: the library examines only a path that ends in .apk (in any letter case)"
                    + " and is longer than 4 bytes";
        } else if (r.resultCode == -2 && r.results.isEmpty() && (!opcodes || !opens(p, probe))) {
            whole = "result code -2: the archive did not open: the library cannot read it as a ZIP archive"
                    + " (empty, truncated, damaged, or not an APK)";
        }
        int dexCode = r.resultCode % 100;
        int manifestCode = r.resultCode / 100;
        if (whole == null && opcodes && dexCode == -4) {
            whole = "DEX code -4: no memory for the classes.dex image";
        }
        if (whole != null) {
            checkError(out, json, apk, whole, status, r);
            return false;
        }
        if (json) {
            out.println(Json.write(Json.object().with("apk", apk).with("outcome", "checked").with("status", status)
                    .with("dexCode", dexCode).with("manifestCode", manifestCode).with("response", rspJson(r))));
            return true;
        }
        List<String> parts = new ArrayList<>();
        if (opcodes) {
            parts.add(dexCode == 0 ? Show.count(r.resultsOf(OPCODES).size(), "method opcode digest")
                    : "no method opcode digests (DEX code " + dexCode + ": " + Statuses.dexCode(dexCode) + ")");
        }
        if (manifest) {
            if (manifestCode != 0) {
                parts.add("no manifest digests (manifest code " + manifestCode + ": "
                        + Statuses.manifestCode(manifestCode) + ")");
            } else if (r.results.containsKey(SIMHASH)) {
                parts.add("the SimHash of " + Show.count(r.manifestDigestCount, "manifest digest"));
            } else {
                parts.add(Show.count(r.resultsOf(MANIFEST).size(), "manifest digest") + " listed");
            }
        }
        if (parts.isEmpty()) {
            parts.add("nothing asked (no kind 12 or 20 with a limit of 1 or more)");
        }
        out.println(apk + ": checked: " + String.join("; ", parts));
        Show.field(out, "reply marker (always 2)", "0 rspValue0", r.rspValue0);
        Show.field(out, "result code", "3 resultCode", Show.plain(r.resultCode + " (manifest code " + manifestCode
                + " x 100 + DEX code " + dexCode + ")"));
        Show.field(out, "manifest digests counted", "2 manifestDigestCount", r.manifestDigestCount);
        for (Map.Entry<Integer, List<byte[]>> e : r.results.entrySet()) {
            int k = e.getKey();
            String name = k == OPCODES ? "method opcode digests" : k == MANIFEST ? "manifest digests"
                    : k == SIMHASH ? "manifest SimHash" : "answer of kind " + k;
            Show.field(out, name, "1 results{" + k + "}", Show.plain(Show.count(e.getValue().size(), "block")));
            for (byte[] d : e.getValue()) {
                Show.more(out, Show.hex(d));
            }
        }
        return true;
    }

    static Json.Obj rspJson(RspFeatureCheck r) {
        Json.Obj results = Json.object();
        for (Map.Entry<Integer, List<byte[]>> e : r.results.entrySet()) {
            results.with(String.valueOf(e.getKey()), Json.hexList(e.getValue()));
        }
        return Json.object().with("rspValue0", r.rspValue0).with("results", results)
                .with("manifestDigestCount", r.manifestDigestCount).with("resultCode", r.resultCode);
    }
}
