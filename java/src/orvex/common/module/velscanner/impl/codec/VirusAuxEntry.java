package orvex.common.module.velscanner.impl.codec;

/** An auxiliary element of an update entry; the library reads and drops it. */
public final class VirusAuxEntry implements ZelRecord {
    public long longValue;
    public float floatValue;
    public String text = "";
    public int intValue;

    @Override
    public void writeFields(ZelWriter out) {
        out.writeLong(longValue, 0);
        out.writeFloat(floatValue, 1);
        out.writeString(text, 2);
        out.writeInt(intValue, 3);
    }

    @Override
    public void readFields(ZelReader in) {
        longValue = in.readLong(0, true, 0);
        floatValue = in.readFloat(1, true, 0.0f);
        text = in.readString(2, true, "");
        intValue = in.readInt(3, false, 0);
    }
}
