package orvex.common.module.velscanner.impl.codec;

import java.util.TreeMap;

/** A feature-check request ("reqfc"): the APK and the requested kinds with their limits. */
public final class ReqFeatureCheck implements ZelRecord {
    public static final String KEY = "reqfc";
    public static final int METHOD_OPCODE_DIGESTS = 12;
    public static final int MANIFEST_DIGESTS = 20;
    public static final int MANIFEST_SIMHASH = 40;

    public String apkPath = "";
    public TreeMap<Integer, Integer> requestedKinds = new TreeMap<>();
    public int simHashMinDigests;
    public int maxManifestDigests;

    @Override
    public void writeFields(ZelWriter out) {
        out.writeString(apkPath, 0);
        out.writeIntIntMap(requestedKinds, 1);
        out.writeInt(simHashMinDigests, 2);
        out.writeInt(maxManifestDigests, 3);
    }

    @Override
    public void readFields(ZelReader in) {
        apkPath = in.readString(0, false, "");
        requestedKinds = in.readIntIntMap(1, false, requestedKinds);
        simHashMinDigests = in.readInt(2, false, 0);
        maxManifestDigests = in.readInt(3, false, 0);
    }

    /** A request for the APK at the path, with no kind asked for yet. */
    public static ReqFeatureCheck forPath(String apkPath) {
        ReqFeatureCheck r = new ReqFeatureCheck();
        r.apkPath = apkPath;
        return r;
    }

    /** Asks for one kind with its limit (a limit of 0 or less is ignored by the library). */
    public ReqFeatureCheck withKind(int kind, int limit) {
        requestedKinds.put(kind, limit);
        return this;
    }

    /** The request as the library reads it: an attribute map holding it under "reqfc". */
    public byte[] toBytes() {
        return UniAttribute.single(KEY, this);
    }
}
