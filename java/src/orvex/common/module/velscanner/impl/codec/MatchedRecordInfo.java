package orvex.common.module.velscanner.impl.codec;

import java.util.ArrayList;
import java.util.List;

/** A side finding of a scan: one matched record that is never the verdict. */
public final class MatchedRecordInfo implements ZelRecord {
    public int recordId;
    public int recordType;
    public int value13;
    public int value14;
    public List<String> texts15 = new ArrayList<>();
    public List<String> texts16 = new ArrayList<>();
    public String text5 = "";

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(recordId, 0);
        out.writeInt(recordType, 1);
        out.writeInt(value13, 2);
        out.writeInt(value14, 3);
        out.writeStringList(texts15, 4);
        out.writeStringList(texts16, 5);
        out.writeString(text5, 6);
    }

    @Override
    public void readFields(ZelReader in) {
        recordId = in.readInt(0, false, 0);
        recordType = in.readInt(1, false, 0);
        value13 = in.readInt(2, false, 0);
        value14 = in.readInt(3, false, 0);
        texts15 = in.readStringList(4, false, texts15);
        texts16 = in.readStringList(5, false, texts16);
        text5 = in.readString(6, false, "");
    }

    @Override
    public String toString() {
        return "MatchedRecordInfo{recordId=" + recordId + ", recordType=" + recordType
                + ", value13=" + value13 + ", value14=" + value14 + ", texts15=" + Text.q(texts15)
                + ", texts16=" + Text.q(texts16) + ", text5=" + Text.q(text5) + "}";
    }
}
