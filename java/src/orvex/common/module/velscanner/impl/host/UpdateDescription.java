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
 * # comment
 * dataVersion 7
 * record 100            # starts an entry with this id
 * operation add         # add (1), delete (2) or a number
 * recordType 3
 * text5 Android.Sample  # any VirusInfo field by its name: numbers, texts,
 * texts15 first         #   list fields take one element a line
 * feature PackageName com.example.a|com.example.b
 * </pre>
 *
 * A value runs to the end of its line (trailing blanks dropped); a feature names its kind
 * (PackageName ... MinClassSuffix) and gives its '|'-separated text.
 */
public final class UpdateDescription {
    public final VirusServerInfo server = new VirusServerInfo();
    public final List<VirusInfo> entries = new ArrayList<>();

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
            int sp = line.indexOf(' ');
            String name = sp < 0 ? line : line.substring(0, sp);
            String value = sp < 0 ? "" : line.substring(sp + 1).strip();
            try {
                if (name.equals("dataVersion") && cur == null) {
                    d.server.dataVersion = Integer.parseInt(value);
                } else if (name.equals("record")) {
                    cur = new VirusInfo();
                    cur.id = Integer.parseInt(value);
                    cur.operation = VirusInfo.ADD_OR_REPLACE;
                    d.entries.add(cur);
                } else if (cur == null) {
                    throw new IllegalArgumentException("'" + name + "' before the first record");
                } else if (name.equals("operation")) {
                    cur.operation = value.equals("add") ? VirusInfo.ADD_OR_REPLACE
                            : value.equals("delete") ? VirusInfo.DELETE : Integer.parseInt(value);
                } else if (name.equals("feature")) {
                    int fs = value.indexOf(' ');
                    String kindName = fs < 0 ? value : value.substring(0, fs);
                    int kind = Feature.kindOf(kindName);
                    if (kind < 0) {
                        throw new IllegalArgumentException("unknown feature kind '" + kindName + "'");
                    }
                    cur.features.add(VirusFeature.of(kind, fs < 0 ? "" : value.substring(fs + 1).strip()));
                } else {
                    setField(cur, name, value);
                }
            } catch (RuntimeException e) {
                throw new IllegalArgumentException("line " + lineNo + ": " + e.getMessage(), e);
            }
        }
        return d;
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
                f.setInt(v, Integer.parseInt(value));
            } else if (f.getType() == String.class) {
                f.set(v, value);
            } else if (name.equals("values17")) {
                ((List<Integer>) f.get(v)).add(Integer.parseInt(value));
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
