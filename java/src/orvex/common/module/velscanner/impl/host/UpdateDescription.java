package orvex.common.module.velscanner.impl.host;

import java.io.IOException;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import orvex.common.module.velscanner.impl.codec.VirusFeature;
import orvex.common.module.velscanner.impl.codec.VirusInfo;
import orvex.common.module.velscanner.impl.codec.VirusServerInfo;
import orvex.common.module.velscanner.impl.db.Feature;

/**
 * A database update written as text, one "name value" pair a line:
 *
 * <pre>
 * # a comment: a line whose first non-blank character is '#'
 * dataVersion 7
 * record 100
 * operation add
 * recordType 3
 * text5 Android.Sample
 * texts15 first
 * feature PackageName com.example.a|com.example.b
 * </pre>
 *
 * "dataVersion" (before the first record) is the update's data version. "record ID" starts
 * an entry with that id and operation add. "operation" is add (1), delete (2) or a number.
 * Any other name is a VirusInfo field: numbers and texts take their value, the list fields
 * texts15, texts16 and values17 one element a line. "feature KIND TEXT" adds a feature: KIND
 * is a kind name (PackageName ... MinClassSuffix), sent as 0x4000 plus its code, or a number,
 * sent as it stands (for codes the library refuses); TEXT is the '|'-separated text, handed to
 * the library unchanged. A value runs from the first non-blank character after the name to
 * the end of its line, blanks at both ends dropped; there are no end-of-line comments (a '#'
 * inside a value is part of it), so a value cannot begin or end with a blank or hold a line
 * break. The guide in docs/USAGE.md gives the grammar of each feature kind.
 */
public final class UpdateDescription {
    public final VirusServerInfo server = new VirusServerInfo();
    public final List<VirusInfo> entries = new ArrayList<>();
    /** The line of the text on which each entry of {@link #entries} starts (1 for the first). */
    public final List<Integer> entryLines = new ArrayList<>();

    public static UpdateDescription read(Path path) throws IOException {
        return parse(new String(Files.readAllBytes(path), StandardCharsets.UTF_8));
    }

    public static UpdateDescription parse(String text) {
        UpdateDescription d = new UpdateDescription();
        VirusInfo cur = null;
        int lineNo = 0;
        for (String raw : text.split("\n", -1)) {
            lineNo++;
            String line = raw.strip();
            if (line.isEmpty() || line.startsWith("#")) {
                continue;
            }
            int sp = firstBlank(line);
            String name = sp < 0 ? line : line.substring(0, sp);
            String value = sp < 0 ? "" : line.substring(sp + 1).strip();
            try {
                if (name.equals("dataVersion")) {
                    if (cur != null) {
                        throw new IllegalArgumentException("dataVersion must come before the first record");
                    }
                    d.server.dataVersion = number(value);
                } else if (name.equals("record")) {
                    cur = new VirusInfo();
                    cur.id = number(value);
                    cur.operation = VirusInfo.ADD_OR_REPLACE;
                    d.entries.add(cur);
                    d.entryLines.add(lineNo);
                } else if (cur == null) {
                    throw new IllegalArgumentException("'" + name + "' before the first record");
                } else if (name.equals("operation")) {
                    cur.operation = value.equals("add") ? VirusInfo.ADD_OR_REPLACE
                            : value.equals("delete") ? VirusInfo.DELETE : number(value);
                } else if (name.equals("feature")) {
                    int fs = firstBlank(value);
                    String kindName = fs < 0 ? value : value.substring(0, fs);
                    String featureText = fs < 0 ? "" : value.substring(fs + 1).strip();
                    int kind = Feature.kindOf(kindName);
                    if (kind >= 0) {
                        cur.features.add(VirusFeature.of(kind, featureText));
                    } else if (kindName.matches("-?[0-9]+")) {
                        int code = number(kindName);
                        if (code < Short.MIN_VALUE || code > Short.MAX_VALUE) {
                            throw new IllegalArgumentException("feature code " + code + " does not fit 16 bits");
                        }
                        cur.features.add(VirusFeature.raw(code, featureText));
                    } else {
                        throw new IllegalArgumentException("unknown feature kind '" + kindName
                                + "' (PackageName, CertMd5, ApkSize, ClassPrefix, ClassSuffix, ZipEntry,"
                                + " ConstantString, ApkVersion, MinClassSuffix, or a number)");
                    }
                } else {
                    setField(cur, name, value);
                }
            } catch (RuntimeException e) {
                throw new IllegalArgumentException("line " + lineNo + ": " + e.getMessage(), e);
            }
        }
        return d;
    }

    /** The index of the first space or tab, or -1. */
    private static int firstBlank(String s) {
        for (int i = 0; i < s.length(); i++) {
            if (s.charAt(i) == ' ' || s.charAt(i) == '\t') {
                return i;
            }
        }
        return -1;
    }

    /** A signed 32-bit decimal number, or an error that names the value. */
    private static int number(String value) {
        try {
            return Integer.parseInt(value);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("'" + value + "' is not a 32-bit decimal number");
        }
    }

    @SuppressWarnings("unchecked")
    private static void setField(VirusInfo v, String name, String value) {
        Field f;
        try {
            f = VirusInfo.class.getField(name);
        } catch (NoSuchFieldException e) {
            throw new IllegalArgumentException("unknown field '" + name + "'");
        }
        try {
            if (f.getType() == int.class) {
                f.setInt(v, number(value));
            } else if (f.getType() == String.class) {
                f.set(v, value);
            } else if (name.equals("values17")) {
                ((List<Integer>) f.get(v)).add(number(value));
            } else if (name.equals("texts15") || name.equals("texts16")) {
                ((List<String>) f.get(v)).add(value);
            } else {
                throw new IllegalArgumentException("field '" + name + "' cannot be set from text");
            }
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        }
    }
}
