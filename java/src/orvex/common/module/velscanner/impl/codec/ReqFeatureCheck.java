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

    public byte[] toBytes() {
        return UniAttribute.single(KEY, this);
    }
}
