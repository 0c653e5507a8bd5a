package orvex.common.module.velscanner.impl.codec;

/** One feature of an update entry: 0x4000 plus the feature kind, and its '|'-separated text. */
public final class VirusFeature implements ZelRecord {
    /** Added to a feature kind (1001 to 1009) to name it in an update. */
    public static final int UPDATE_CODE_BASE = 0x4000;

    public short kind;
    public String text = "";

    public VirusFeature() {
    }

    /** A feature of the given kind (1001 to 1009), named by its update code. */
    public static VirusFeature of(int featureKind, String text) {
        VirusFeature f = new VirusFeature();
        f.kind = (short) (UPDATE_CODE_BASE + featureKind);
        f.text = text;
        return f;
    }

    /** A feature with a raw code, for refused codes. */
    public static VirusFeature raw(int code, String text) {
        VirusFeature f = new VirusFeature();
        f.kind = (short) code;
        f.text = text;
        return f;
    }

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(kind, 0);
        out.writeString(text, 1);
    }

    @Override
    public void readFields(ZelReader in) {
        kind = in.readShort(0, true, (short) 0);
        text = in.readString(1, true, "");
    }
}
