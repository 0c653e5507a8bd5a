package orvex.common.module.velscanner.impl.codec;

/** The database header answer ("vci"): data version, format version and the constant 2. */
public final class VirusClientInfo implements ZelRecord {
    public static final String KEY = "vci";

    public int dataVersion;
    public int formatVersion;
    public int clientValue2 = 2;

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(dataVersion, 0);
        out.writeInt(formatVersion, 1);
        out.writeInt(clientValue2, 2);
    }

    @Override
    public void readFields(ZelReader in) {
        dataVersion = in.readInt(0, false, 0);
        formatVersion = in.readInt(1, false, 0);
        clientValue2 = in.readInt(2, false, 2);
    }

    public static VirusClientInfo fromBytes(byte[] bytes) {
        return UniAttribute.decode(bytes).get(KEY, new VirusClientInfo());
    }

    @Override
    public String toString() {
        return "VirusClientInfo{dataVersion=" + dataVersion + ", formatVersion=" + formatVersion
                + ", clientValue2=" + clientValue2 + "}";
    }
}
