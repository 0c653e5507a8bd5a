package orvex.common.module.velscanner.jvmtest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What the Android tools report about one fixture APK (expected/NAME/facts.txt, KEY=VALUE
 * lines), and the scan result those facts imply.
 */
final class Facts {
    final Map<String, String> values = new LinkedHashMap<>();

    static Facts read(Path file) throws IOException {
        Facts f = new Facts();
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            int eq = line.indexOf('=');
            if (eq > 0) {
                f.values.put(line.substring(0, eq), line.substring(eq + 1));
            }
        }
        return f;
    }

    String get(String key) {
        return values.get(key);
    }

    int getInt(String key) {
        return Integer.parseInt(values.get(key));
    }

    /** Digest texts of the entries named exactly "classes.dex", in directory order. */
    List<String> classesDexDigests() {
        List<String> out = new ArrayList<>();
        if (values.containsKey("dex.classes.dex.sha1")) {
            out.add(values.get("dex.classes.dex.sha1"));
            for (int i = 2; values.containsKey("dex.classes.dex#" + i + ".sha1"); i++) {
                out.add(values.get("dex.classes.dex#" + i + ".sha1"));
            }
        }
        return out;
    }

    /**
     * The classes.dex digest text of a scan or an extraction: with at most one classes.dex
     * entry, the SHA1-Digest that MANIFEST.MF lists for it when there is one, else the
     * entry's own; with more, the first five entries' digests joined by ",".
     */
    String expectedDexDigests() {
        List<String> d = classesDexDigests();
        if (d.size() <= 1) {
            String m = values.get("manifest_dex_SHA1-Digest");
            if (m != null) {
                return m;
            }
            return d.isEmpty() ? "" : d.get(0);
        }
        return String.join(",", d.subList(0, Math.min(5, d.size())));
    }

    /** The certificate texts of the .RSA/.DSA blocks (one per block; their order is the archive's). */
    List<String> expectedCertBlocks() {
        List<String> out = new ArrayList<>();
        for (Map.Entry<String, String> e : values.entrySet()) {
            String k = e.getKey();
            if (k.startsWith("cert.") && (k.contains(".RSA") || k.contains(".rsa") || k.contains(".DSA")
                    || k.contains(".dsa"))) {
                out.add(e.getValue());
            }
        }
        return out;
    }
}
