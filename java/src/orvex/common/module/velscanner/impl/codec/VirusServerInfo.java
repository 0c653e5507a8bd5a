package orvex.common.module.velscanner.impl.codec;

/** The header of a database update ("vsi"); the library uses only {@link #dataVersion}. */
public final class VirusServerInfo implements ZelRecord {
    public static final String KEY = "vsi";

    public String serverText0 = "";
    public boolean serverFlag1 = true;
    public int serverValue2;
    public int dataVersion;
    public String serverText4 = "";
    public String serverText5 = "";
    public String serverText6 = "";
    public int serverValue7 = 2;

    public VirusServerInfo() {
    }

    public VirusServerInfo(int dataVersion) {
        this.dataVersion = dataVersion;
    }

    @Override
    public void writeFields(ZelWriter out) {
        out.writeString(serverText0, 0);
        out.writeBool(serverFlag1, 1);
        out.writeInt(serverValue2, 2);
        out.writeInt(dataVersion, 3);
        out.writeString(serverText4, 4);
        out.writeString(serverText5, 5);
        out.writeString(serverText6, 6);
        out.writeInt(serverValue7, 7);
    }

    @Override
    public void readFields(ZelReader in) {
        serverText0 = in.readString(0, true, "");
        serverFlag1 = in.readBool(1, true, true);
        serverValue2 = in.readInt(2, true, 0);
        dataVersion = in.readInt(3, true, 0);
        serverText4 = in.readString(4, true, "");
        serverText5 = in.readString(5, true, "");
        serverText6 = in.readString(6, true, "");
        serverValue7 = in.readInt(7, false, 2);
    }

    public byte[] toBytes() {
        return UniAttribute.single(KEY, this);
    }
}
