package orvex.common.module.velscanner.impl.db;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The host's feature kinds against the library's one kind list, as the program named by the
 * first argument prints it ("code Name" a line): every kind has its constant (the name in upper
 * snake case), its name both ways, and the host has no kind the library lacks.
 */
public final class FeatureKindTableTest {
    private static int failures;

    private static void check(boolean ok, String what) {
        if (!ok) {
            failures++;
            System.out.println("FAIL: " + what);
        }
    }

    /** "MinClassSuffix" gives "MIN_CLASS_SUFFIX", "CertMd5" gives "CERT_MD5". */
    static String constantName(String kindName) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < kindName.length(); i++) {
            char c = kindName.charAt(i);
            if (i > 0 && Character.isUpperCase(c)) {
                out.append('_');
            }
            out.append(Character.toUpperCase(c));
        }
        return out.toString();
    }

    private static List<String[]> readTable(String program) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(program).redirectErrorStream(true).start();
        List<String[]> rows = new ArrayList<>();
        try (BufferedReader in = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = in.readLine()) != null; ) {
                String[] row = line.trim().split(" ");
                check(row.length == 2, "table line \"" + line + "\" is code and name");
                if (row.length == 2) {
                    rows.add(row);
                }
            }
        }
        check(p.waitFor() == 0, program + " exits with 0");
        return rows;
    }

    public static void main(String[] args) throws Exception {
        List<String[]> rows = readTable(args[0]);
        check(!rows.isEmpty(), "the library lists its kinds");
        Set<String> constants = new HashSet<>();
        int first = Integer.MAX_VALUE;
        int last = Integer.MIN_VALUE;
        for (String[] row : rows) {
            int code = Integer.parseInt(row[0]);
            String name = row[1];
            first = Math.min(first, code);
            last = Math.max(last, code);
            check(name.equals(Feature.kindName(code)), "kindName(" + code + ") is " + name + ", not " + Feature.kindName(code));
            check(Feature.kindOf(name) == code, "kindOf(" + name + ") is " + code + ", not " + Feature.kindOf(name));
            String constant = constantName(name);
            constants.add(constant);
            try {
                Field f = Feature.class.getField(constant);
                check(f.getInt(null) == code, "Feature." + constant + " is " + code + ", not " + f.getInt(null));
            } catch (NoSuchFieldException e) {
                check(false, "Feature." + constant + " exists for kind " + code);
            }
        }
        check(Feature.kindName(first - 1) == null, "no kind below " + first);
        check(Feature.kindName(last + 1) == null, "no kind above " + last);
        // Every int constant of the class is a kind of the library's list.
        for (Field f : Feature.class.getFields()) {
            int m = f.getModifiers();
            if (Modifier.isStatic(m) && Modifier.isFinal(m) && f.getType() == int.class) {
                check(constants.contains(f.getName()), "Feature." + f.getName() + " is a kind of the library's list");
            }
        }
        if (failures > 0) {
            System.out.println(failures + " check(s) failed");
            System.exit(1);
        }
        System.out.println("feature kinds: " + rows.size() + " kinds agree");
    }
}
