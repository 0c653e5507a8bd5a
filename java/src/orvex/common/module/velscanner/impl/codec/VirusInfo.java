package orvex.common.module.velscanner.impl.codec;

import java.util.ArrayList;
import java.util.List;

/**
 * One entry of a database update; the value under "vil" is a list of them. Operation 1
 * adds or replaces the record with {@link #id}, 2 deletes it, anything else does nothing.
 * Tags 15 to 23 take the two-byte field head.
 */
public final class VirusInfo implements ZelRecord {
    public static final String KEY = "vil";
    public static final int ADD_OR_REPLACE = 1;
    public static final int DELETE = 2;

    public int id;
    public String text5 = "";
    public int value3;
    public int infoByte3;
    public String text6 = "";
    public List<VirusFeature> features = new ArrayList<>();
    public int recordType;
    public int value4;
    public String text8 = "";
    public int operation;
    public int value1;
    public int priority;
    public int infoValue12;
    public String text10 = "";
    public int infoValue14;
    public int value11;
    public List<VirusAuxEntry> auxEntries = new ArrayList<>();
    public int value12;
    public int value13;
    public int value14;
    public List<String> texts15 = new ArrayList<>();
    public List<String> texts16 = new ArrayList<>();
    public List<Integer> values17 = new ArrayList<>();
    public int value18;

    public static VirusInfo add(int id, int recordType, String text5, VirusFeature... features) {
        VirusInfo v = new VirusInfo();
        v.id = id;
        v.operation = ADD_OR_REPLACE;
        v.recordType = recordType;
        v.text5 = text5;
        v.features.addAll(List.of(features));
        return v;
    }

    public static VirusInfo delete(int id) {
        VirusInfo v = new VirusInfo();
        v.id = id;
        v.operation = DELETE;
        return v;
    }

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(id, 0);
        out.writeString(text5, 1);
        out.writeInt(value3, 2);
        out.writeInt((byte) infoByte3, 3);
        out.writeString(text6, 4);
        out.writeRecordList(features, 5);
        out.writeInt(recordType, 6);
        out.writeInt(value4, 7);
        out.writeString(text8, 8);
        out.writeInt(operation, 9);
        out.writeInt(value1, 10);
        out.writeInt(priority, 11);
        out.writeInt(infoValue12, 12);
        out.writeString(text10, 13);
        out.writeInt(infoValue14, 14);
        out.writeInt(value11, 15);
        out.writeRecordList(auxEntries, 16);
        out.writeInt(value12, 17);
        out.writeInt(value13, 18);
        out.writeInt(value14, 19);
        out.writeStringList(texts15, 20);
        out.writeStringList(texts16, 21);
        out.writeIntList(values17, 22);
        out.writeInt(value18, 23);
    }

    @Override
    public void readFields(ZelReader in) {
        id = in.readInt(0, true, 0);
        text5 = in.readString(1, true, "");
        value3 = in.readInt(2, true, 0);
        infoByte3 = in.readChar(3, true, 0);
        text6 = in.readString(4, true, "");
        features = in.readRecordList(5, true, features, VirusFeature::new);
        recordType = in.readInt(6, false, 0);
        value4 = in.readInt(7, false, 0);
        text8 = in.readString(8, false, "");
        operation = in.readInt(9, false, 0);
        value1 = in.readInt(10, false, 0);
        priority = in.readInt(11, false, 0);
        infoValue12 = in.readInt(12, false, 0);
        text10 = in.readString(13, false, "");
        infoValue14 = in.readInt(14, false, 0);
        value11 = in.readInt(15, false, 0);
        auxEntries = in.readRecordList(16, false, auxEntries, VirusAuxEntry::new);
        value12 = in.readInt(17, false, 0);
        value13 = in.readInt(18, false, 0);
        value14 = in.readInt(19, false, 0);
        texts15 = in.readStringList(20, false, texts15);
        texts16 = in.readStringList(21, false, texts16);
        values17 = in.readIntList(22, false, values17);
        value18 = in.readInt(23, false, 0);
    }

    public static byte[] listToBytes(List<VirusInfo> entries) {
        return UniAttribute.singleList(KEY, entries);
    }
}
