package orvex.common.module.velscanner.impl.host;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import orvex.common.module.velscanner.impl.ApkScannerV2;
import orvex.common.module.velscanner.impl.ResultHolder;
import orvex.common.module.velscanner.impl.codec.ApkKey;
import orvex.common.module.velscanner.impl.codec.MatchedRecordInfo;
import orvex.common.module.velscanner.impl.codec.UniAttribute;
import orvex.common.module.velscanner.impl.codec.VelScanResult;
import orvex.common.module.velscanner.impl.codec.VirusClientInfo;
import orvex.common.module.velscanner.impl.codec.VirusInfo;
import orvex.common.module.velscanner.impl.codec.ZelException;
import orvex.common.module.velscanner.impl.db.DbFile;

/**
 * Command-line host: scans one APK against a database and prints the decoded result.
 *
 * <pre>
 * ScanCli APK DATABASE   scan APK against the database file
 * ScanCli                make the sample database and scan the sample APK with it
 * </pre>
 *
 * System properties: apkscan.library (the library file), and for the sample run
 * apkscan.sampleUpdate (the update description), apkscan.sampleApk, apkscan.workDir
 * (where the sample database is made) and the two key settings
 * apkscan.currentFormatKey / apkscan.legacyFormatKey (to seed the empty database).
 * Exit status: 0 when the scan ran, 1 when it could not, 2 for a usage error, 77 when
 * the library does not export the native methods.
 */
public final class ScanCli {
    private ScanCli() {
    }

    public static void main(String[] args) {
        try {
            System.exit(run(args));
        } catch (IOException | RuntimeException e) {
            System.err.println("scan-cli: " + e.getMessage());
            System.exit(1);
        } catch (UnsatisfiedLinkError e) {
            boolean lacksMethod = e.getMessage() != null && e.getMessage().contains("ApkScannerV2.");
            System.err.println("scan-cli: " + (lacksMethod ? "the library lacks a native method: " : "")
                    + e.getMessage());
            System.exit(lacksMethod ? 77 : 1);
        }
    }

    static int run(String[] args) throws IOException {
        Path apk;
        Path db;
        if (args.length == 2) {
            apk = Paths.get(args[0]);
            db = Paths.get(args[1]);
        } else if (args.length == 0) {
            apk = Paths.get(property("apkscan.sampleApk"));
            db = makeSampleDatabase();
        } else {
            System.err.println("usage: scan-cli [APK DATABASE]");
            return 2;
        }
        if (!Files.isRegularFile(apk)) {
            System.err.println("scan-cli: no APK at " + apk);
            return 1;
        }

        ResultHolder holder = new ResultHolder();
        int hs = ApkScannerV2.nativeLoadZkfHeaderBytes(0, db.toString(), holder);
        VirusClientInfo header = holder.bytes() == null ? null : VirusClientInfo.fromBytes(holder.bytes());
        System.out.println("database  " + db + "  (header status " + hs + ", dataVersion "
                + (header == null ? "?" : header.dataVersion) + ", formatVersion "
                + (header == null ? "?" : header.formatVersion) + ")");

        long engine = ApkScannerV2.newObject(0, db.toString());
        try {
            int init = ApkScannerV2.initScanner(engine);
            if (init != 0) {
                System.err.println("scan-cli: the database does not load (status " + init + ")");
                return 1;
            }
            holder.clear();
            byte[] request = UniAttribute.single("ak", ApkKey.forPath(apk.toAbsolutePath().toString()));
            int status = ApkScannerV2.scanApkBytes(engine, request, holder);
            System.out.println("apk       " + apk + "  (scan status " + status + ")");
            if (holder.bytes() == null) {
                System.err.println("scan-cli: the library handed back no result");
                return 1;
            }
            VelScanResult r;
            try {
                r = VelScanResult.fromBytes(holder.bytes());
            } catch (ZelException e) {
                System.err.println("scan-cli: the result does not decode: " + e.getMessage());
                return 1;
            }
            System.out.println(r);
            System.out.println(verdict(r));
            return 0;
        } finally {
            ApkScannerV2.deleteObject(engine);
        }
    }

    /** One line: the verdict record, or that nothing decided it, and the side findings. */
    static String verdict(VelScanResult r) {
        StringBuilder b = new StringBuilder("verdict   ");
        if (r.recordType == 1 && r.recordId == 0) {
            b.append("no record decided the verdict (type 1)");
        } else {
            b.append("record ").append(r.recordId).append(" type ").append(r.recordType)
                    .append(" \"").append(r.text5).append('"');
        }
        for (MatchedRecordInfo m : r.matchedRecords) {
            b.append("; side finding record ").append(m.recordId).append(" type ").append(m.recordType)
                    .append(" \"").append(m.text5).append('"');
        }
        return b.toString();
    }

    private static String property(String name) {
        String v = System.getProperty(name);
        if (v == null || v.isEmpty()) {
            throw new IllegalStateException("system property " + name + " is not set");
        }
        return v;
    }

    /** An empty database, then the sample update applied to it by the library itself. */
    private static Path makeSampleDatabase() throws IOException {
        UpdateDescription update = UpdateDescription.read(Paths.get(property("apkscan.sampleUpdate")));
        String workDir = System.getProperty("apkscan.workDir");
        Path dir = workDir == null || workDir.isEmpty() ? Files.createTempDirectory("scan-cli")
                : Files.createDirectories(Paths.get(workDir));
        Path db = dir.resolve("sample.db");
        DbFile.writeEmpty(db, DbFile.CURRENT_FORMAT, 0, DbFile.currentKey(), DbFile.legacyKey());
        int status = ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), update.server.toBytes(),
                VirusInfo.listToBytes(update.entries));
        System.out.println("sample    " + update.entries.size() + " update entries applied to " + db
                + " (update status " + status + ")");
        if (status != 0) {
            throw new IllegalStateException("the sample update failed with status " + status);
        }
        return db;
    }
}
