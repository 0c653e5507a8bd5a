package orvex.common.module.velscanner.impl.codec;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The feature-check answer ("rspfc"). Its writer leaves out an empty {@link #results}
 * map and a zero {@link #manifestDigestCount} or {@link #resultCode}.
 */
public final class RspFeatureCheck implements ZelRecord {
    public static final String KEY = "rspfc";

    public int rspValue0 = 2;
    public TreeMap<Integer, List<byte[]>> results = new TreeMap<>();
    public int manifestDigestCount;
    public int resultCode;

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(rspValue0, 0);
        if (!results.isEmpty()) {
            out.head(WireType.MAP, 1);
            out.writeInt(results.size(), 0);
            for (Map.Entry<Integer, List<byte[]>> e : results.entrySet()) {
                out.writeInt(e.getKey(), 0);
                out.head(WireType.LIST, 1);
                out.writeInt(e.getValue().size(), 0);
                for (byte[] b : e.getValue()) {
                    out.writeBytes(b, 0);
                }
            }
        }
        if (manifestDigestCount != 0) {
            out.writeInt(manifestDigestCount, 2);
        }
        if (resultCode != 0) {
            out.writeInt(resultCode, 3);
        }
    }

    @Override
    public void readFields(ZelReader in) {
        rspValue0 = in.readInt(0, false, 2);
        results = in.readIntBytesListMap(1, false, new TreeMap<>());
        manifestDigestCount = in.readInt(2, false, 0);
        resultCode = in.readInt(3, false, 0);
    }

    /** The answer held under "rspfc" in the attribute map the library hands back. */
    public static RspFeatureCheck fromBytes(byte[] bytes) {
        return UniAttribute.decode(bytes).get(KEY, new RspFeatureCheck());
    }

    /** The digests answered for a kind, lower-case hexadecimal, in the answer's order. */
    public List<String> hexOf(int kind) {
        List<String> out = new ArrayList<>();
        for (byte[] b : resultsOf(kind)) {
            StringBuilder s = new StringBuilder();
            for (byte x : b) {
                s.append(Character.forDigit((x >> 4) & 15, 16)).append(Character.forDigit(x & 15, 16));
            }
            out.add(s.toString());
        }
        return out;
    }

    public List<byte[]> resultsOf(int kind) {
        List<byte[]> v = results.get(kind);
        return v == null ? new ArrayList<>() : v;
    }

    @Override
    public String toString() {
        StringBuilder b = new StringBuilder("RspFeatureCheck{rspValue0=" + rspValue0
                + ", manifestDigestCount=" + manifestDigestCount + ", resultCode=" + resultCode + ", results={");
        for (Map.Entry<Integer, List<byte[]>> e : results.entrySet()) {
            b.append(' ').append(e.getKey()).append(": ").append(e.getValue().size()).append(" digests");
        }
        return b.append(" }}").toString();
    }
}
