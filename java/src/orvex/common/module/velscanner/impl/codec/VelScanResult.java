package orvex.common.module.velscanner.impl.codec;

import java.util.ArrayList;
import java.util.List;

/** The result of a scan or an extraction ("vsr"). Every field is written, always. */
public final class VelScanResult implements ZelRecord {
    public static final String KEY = "vsr";

    public ApkKey apkKey = new ApkKey();
    public int recordType;
    public String text8 = "";
    public String text6 = "";
    public int value4;
    public int recordId;
    public String text5 = "";
    public String text10 = "";
    public int resultValue8;
    public int value11;
    public int value12;
    public String dexDigests = "";
    public List<MatchedRecordInfo> matchedRecords = new ArrayList<>();
    public List<Integer> values17 = new ArrayList<>();
    public int value18;

    @Override
    public void writeFields(ZelWriter out) {
        out.writeStruct(apkKey, 0);
        out.writeInt(recordType, 1);
        out.writeString(text8, 2);
        out.writeString(text6, 3);
        out.writeInt(value4, 4);
        out.writeInt(recordId, 5);
        out.writeString(text5, 6);
        out.writeString(text10, 7);
        out.writeInt(resultValue8, 8);
        out.writeInt(value11, 9);
        out.writeInt(value12, 10);
        out.writeString(dexDigests, 11);
        out.writeRecordList(matchedRecords, 12);
        out.writeIntList(values17, 13);
        out.writeInt(value18, 14);
    }

    /** The peer's reader: every field optional, so that a short result still reads. */
    @Override
    public void readFields(ZelReader in) {
        apkKey = new ApkKey();
        in.readStruct(apkKey, 0, false);
        recordType = in.readInt(1, false, 0);
        text8 = in.readString(2, false, "");
        text6 = in.readString(3, false, "");
        value4 = in.readInt(4, false, 0);
        recordId = in.readInt(5, false, 0);
        text5 = in.readString(6, false, "");
        text10 = in.readString(7, false, "");
        resultValue8 = in.readInt(8, false, 0);
        value11 = in.readInt(9, false, 0);
        value12 = in.readInt(10, false, 0);
        dexDigests = in.readString(11, false, "");
        matchedRecords = in.readRecordList(12, false, matchedRecords, MatchedRecordInfo::new);
        values17 = in.readIntList(13, false, values17);
        value18 = in.readInt(14, false, 0);
    }

    /** Decodes a result array; throws {@link ZelException} when it is not one. */
    public static VelScanResult fromBytes(byte[] bytes) {
        return UniAttribute.decode(bytes).get(KEY, new VelScanResult());
    }

    public byte[] toBytes() {
        return UniAttribute.single(KEY, this);
    }

    @Override
    public String toString() {
        StringBuilder b = new StringBuilder("VelScanResult{\n");
        b.append("  apkKey=").append(apkKey).append('\n');
        b.append("  recordType=").append(recordType).append(", recordId=").append(recordId)
                .append(", value4=").append(value4).append(", resultValue8=").append(resultValue8)
                .append(", value11=").append(value11).append(", value12=").append(value12)
                .append(", value18=").append(value18).append('\n');
        b.append("  text5=").append(Text.q(text5)).append(", text6=").append(Text.q(text6))
                .append(", text8=").append(Text.q(text8)).append(", text10=").append(Text.q(text10)).append('\n');
        b.append("  dexDigests=").append(Text.q(dexDigests)).append('\n');
        b.append("  values17=").append(values17).append('\n');
        b.append("  matchedRecords=[");
        for (MatchedRecordInfo m : matchedRecords) {
            b.append("\n    ").append(m);
        }
        return b.append(matchedRecords.isEmpty() ? "]" : "\n  ]").append("\n}").toString();
    }
}
