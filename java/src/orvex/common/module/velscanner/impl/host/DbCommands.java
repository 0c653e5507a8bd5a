package orvex.common.module.velscanner.impl.host;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import orvex.common.module.velscanner.impl.ApkScannerV2;
import orvex.common.module.velscanner.impl.ResultHolder;
import orvex.common.module.velscanner.impl.codec.VirusClientInfo;
import orvex.common.module.velscanner.impl.codec.VirusFeature;
import orvex.common.module.velscanner.impl.codec.VirusInfo;
import orvex.common.module.velscanner.impl.codec.ZelException;
import orvex.common.module.velscanner.impl.db.DbFile;
import orvex.common.module.velscanner.impl.db.Feature;
import orvex.common.module.velscanner.impl.db.FeatureItem;
import orvex.common.module.velscanner.impl.db.MalwareRecord;
import orvex.common.module.velscanner.impl.host.ScanCli.Args;

/** The subcommands that read and write database files: header, update and create. */
final class DbCommands {
    /** The formatVersion that --legacy writes: any value but 4 selects the legacy body. */
    static final int LEGACY_FORMAT = 3;
    /** How many record ids the readable report lists. */
    private static final int IDS_SHOWN = 20;

    private DbCommands() {
    }

    static String formatName(int formatVersion) {
        return formatVersion == DbFile.CURRENT_FORMAT ? "the current format" : "the legacy format";
    }

    // ------------------------------------------------------------------ header

    static int header(Args a, PrintStream out, PrintStream err) {
        if (a.words.size() != 1) {
            throw a.usage(a.words.isEmpty() ? "no database named" : "one database at a time");
        }
        String db = a.words.get(0);
        boolean json = a.flag("--json");
        ResultHolder holder = new ResultHolder();
        int status = ApkScannerV2.nativeLoadZkfHeaderBytes(0, db, holder);
        VirusClientInfo h = null;
        String problem = null;
        if (holder.bytes() == null) {
            problem = "the library handed back no header (status " + status + ")";
        } else {
            try {
                h = VirusClientInfo.fromBytes(holder.bytes());
            } catch (ZelException e) {
                problem = "the library's header answer does not decode: " + e.getMessage();
            }
        }
        if (status != 0) {
            problem = "the header of " + db + " cannot be read: " + Statuses.header(status);
        }
        List<MalwareRecord> records = null;
        if (problem == null && a.flag("--records")) {
            try {
                records = DbFile.read(Paths.get(db), DbFile.currentKey(), DbFile.legacyKey()).records;
            } catch (IOException e) {
                problem = "the host cannot read the records: " + ScanCli.describe(e);
            } catch (RuntimeException e) {
                problem = "the host cannot read the records: " + e.getMessage()
                        + " (a damaged file, or one made under other keys than this build's)";
            }
        }
        if (json) {
            Json.Obj o = Json.object().with("database", db).with("status", status);
            if (h != null) {
                o.with("dataVersion", h.dataVersion).with("formatVersion", h.formatVersion)
                        .with("clientValue2", h.clientValue2);
            }
            if (records != null) {
                List<Object> rs = new ArrayList<>();
                for (MalwareRecord r : records) {
                    rs.add(recordJson(r));
                }
                o.with("records", rs);
            }
            if (problem != null) {
                o.with("error", problem);
            }
            out.println(Json.write(o));
        } else {
            out.println(db + ": " + (problem == null ? "header read" : "error"));
            Show.field(out, "header query status", "status", Show.plain(Statuses.header(status)));
            if (h != null) {
                Show.field(out, "data version", "0 dataVersion", h.dataVersion);
                Show.field(out, "format version", "1 formatVersion", Show.plain(h.formatVersion
                        + (status == 0 ? " (" + formatName(h.formatVersion) + ")" : "")));
                Show.field(out, "constant (always 2)", "2 clientValue2", h.clientValue2);
            }
            if (records != null) {
                Show.field(out, "records (host's reader)", "file body", records.size());
                for (MalwareRecord r : records) {
                    for (String line : r.toString().split("\n")) {
                        Show.more(out, line);
                    }
                }
            }
        }
        if (problem != null) {
            err.println(ScanCli.TOOL + " header: " + problem);
            return ScanCli.ERROR;
        }
        return ScanCli.OK;
    }

    static Json.Obj recordJson(MalwareRecord r) {
        List<Object> features = new ArrayList<>();
        for (FeatureItem f : r.features) {
            String text;
            try {
                text = f.decode().toString();
            } catch (RuntimeException e) {
                text = "kind " + f.kind + " (undecodable blob)";
            }
            features.add(Json.object().with("kind", f.kind).with("feature", text));
        }
        return Json.object().with("id", r.id).with("value1", r.value1).with("recordType", r.recordType)
                .with("value3", r.value3).with("value4", r.value4).with("text5", r.text5).with("text6", r.text6)
                .with("features", features).with("text8", r.text8).with("priority", r.priority)
                .with("text10", r.text10).with("value11", r.value11).with("value12", r.value12)
                .with("value13", r.value13).with("value14", r.value14).with("texts15", r.texts15)
                .with("texts16", r.texts16).with("values17", r.values17).with("value18", r.value18);
    }

    // ------------------------------------------------------------------ update and create

    static int update(Args a, PrintStream out, PrintStream err) {
        if (a.words.size() != 2) {
            throw a.usage("update takes a database and an update text");
        }
        Path db = Paths.get(a.words.get(0));
        Path text = Paths.get(a.words.get(1));
        Report rep = new Report("update", db, text, a.flag("--json"));
        UpdateDescription u = rep.readText();
        if (u == null) {
            return rep.finish(out, err);
        }
        DbFile before = readBack(db, null);
        rep.apply(u, before);
        return rep.finish(out, err);
    }

    static int create(Args a, PrintStream out, PrintStream err) {
        if (a.words.size() != 2) {
            throw a.usage("create takes a database to make and an update text");
        }
        Path db = Paths.get(a.words.get(0));
        Path text = Paths.get(a.words.get(1));
        Report rep = new Report("create", db, text, a.flag("--json"));
        UpdateDescription u = rep.readText();
        if (u == null) {
            return rep.finish(out, err);
        }
        if (Files.exists(db) || Files.isSymbolicLink(db)) {
            rep.error = db + " exists already; create makes a new database (update changes an existing one)";
            return rep.finish(out, err);
        }
        int format = a.flag("--legacy") ? LEGACY_FORMAT : DbFile.CURRENT_FORMAT;
        try {
            DbFile.writeEmpty(db, format, 0, DbFile.currentKey(), DbFile.legacyKey());
        } catch (IOException e) {
            rep.error = "cannot write " + db + ": " + ScanCli.describe(e);
            return rep.finish(out, err);
        } catch (IllegalStateException e) {
            rep.error = "cannot write an empty database: " + e.getMessage();
            return rep.finish(out, err);
        }
        rep.created = true;
        rep.createdFormat = format;
        DbFile empty = new DbFile();
        empty.setFormatVersion(format);
        rep.apply(u, empty);
        if (rep.status == null || rep.status != 0) {
            try {
                Files.deleteIfExists(db);
                rep.created = false;
            } catch (IOException e) {
                rep.error = (rep.error == null ? "" : rep.error + "; ") + "the empty file stays: "
                        + ScanCli.describe(e);
            }
        }
        return rep.finish(out, err);
    }

    /** The database as the host's reader sees it, or null (with the reason in why[0]). */
    private static DbFile readBack(Path db, String[] why) {
        try {
            return DbFile.read(db, DbFile.currentKey(), DbFile.legacyKey());
        } catch (IOException e) {
            if (why != null) {
                why[0] = ScanCli.describe(e);
            }
        } catch (RuntimeException e) {
            if (why != null) {
                why[0] = e.getMessage();
            }
        }
        return null;
    }

    /** What one entry of the text left in the database. */
    static final class Trace {
        final int entry;
        final int line;
        final VirusInfo info;
        /** stored, removed, absent, superseded or none. */
        String trace;
        String note = "";

        Trace(int entry, int line, VirusInfo info) {
            this.entry = entry;
            this.line = line;
            this.info = info;
        }

        boolean untraced() {
            return trace.equals("none");
        }

        String operationName() {
            return info.operation == VirusInfo.ADD_OR_REPLACE ? "add"
                    : info.operation == VirusInfo.DELETE ? "delete" : "operation " + info.operation;
        }
    }

    /** The report of an update or a creation, filled as the steps go, printed once. */
    static final class Report {
        final String command;
        final Path db;
        final Path text;
        final boolean json;
        UpdateDescription update;
        Integer status;
        boolean created;
        int createdFormat = DbFile.CURRENT_FORMAT;
        DbFile after;
        List<Trace> traces = new ArrayList<>();
        String error;

        Report(String command, Path db, Path text, boolean json) {
            this.command = command;
            this.db = db;
            this.text = text;
            this.json = json;
        }

        /** The parsed update text, or null with the reason in {@link #error}. */
        UpdateDescription readText() {
            String problem = ScanCli.fileProblem(text);
            if (problem != null) {
                error = "cannot read the update file " + text + ": " + problem;
                return null;
            }
            try {
                update = UpdateDescription.read(text);
                return update;
            } catch (IOException e) {
                error = "cannot read the update file " + text + ": " + ScanCli.describe(e);
            } catch (IllegalArgumentException e) {
                error = "the update file " + text + " does not parse: " + e.getMessage() + "; nothing was applied";
            }
            return null;
        }

        void apply(UpdateDescription u, DbFile before) {
            status = ApkScannerV2.nativeUpdateMalwareInfoBytes(0, db.toString(), u.server.toBytes(),
                    VirusInfo.listToBytes(u.entries));
            if (status != 0) {
                error = Statuses.update(status)
                        + (status == -1 && !Files.exists(db) ? " (there is no file at " + db + ")" : "");
                return;
            }
            String[] why = {null};
            after = readBack(db, why);
            if (after == null) {
                error = "the library applied the update (status 0), but the host cannot read the database back ("
                        + why[0] + "); which entries took effect is not known";
                return;
            }
            traces = traces(u, before, after);
        }

        int untraced() {
            int n = 0;
            for (Trace t : traces) {
                n += t.untraced() ? 1 : 0;
            }
            return n;
        }

        int finish(PrintStream out, PrintStream err) {
            int untraced = untraced();
            if (json) {
                printJson(out);
            } else {
                printText(out);
            }
            if (error != null) {
                err.println(ScanCli.TOOL + " " + command + ": " + error);
                return ScanCli.ERROR;
            }
            if (untraced > 0) {
                err.println(ScanCli.TOOL + " " + command + ": " + untraced + " of "
                        + entries(traces.size()) + " left no trace in " + db);
                return ScanCli.ERROR;
            }
            return ScanCli.OK;
        }

        private void printText(PrintStream out) {
            String head = command + " " + db + " with " + text;
            if (update != null) {
                head += ": " + entries(update.entries.size()) + ", dataVersion " + update.server.dataVersion;
            }
            out.println(head);
            if (command.equals("create") && status != null) {
                out.println("  wrote an empty database (format " + createdFormat + ", " + formatName(createdFormat)
                        + ") and handed the update to the library"
                        + (created ? "" : "; the empty file was removed again"));
            }
            if (status == null) {
                out.println("  not applied: " + error);
            } else if (status != 0) {
                out.println("  " + error);
            } else {
                out.println("  " + Statuses.update(status));
                if (error != null) {
                    out.println("  " + error);
                }
            }
            if (after != null) {
                List<Integer> ids = new ArrayList<>();
                for (MalwareRecord r : after.records) {
                    ids.add(r.id);
                }
                String shown = ids.size() <= IDS_SHOWN ? joined(ids)
                        : joined(ids.subList(0, IDS_SHOWN)) + " ... (" + (ids.size() - IDS_SHOWN) + " more)";
                out.println("  the database now holds " + Show.count(after.records.size(), "record")
                        + (ids.isEmpty() ? "" : " (ids " + shown + ")") + ", dataVersion " + after.dataVersion()
                        + ", format " + after.formatVersion() + " (" + formatName(after.formatVersion()) + ")");
                for (Trace t : traces) {
                    out.println("  entry " + t.entry + " (line " + t.line + "), " + t.operationName() + " record "
                            + t.info.id + ": " + (t.untraced() ? "LEFT NO TRACE" : t.trace)
                            + (t.note.isEmpty() ? "" : " (" + t.note + ")"));
                }
            }
        }

        private void printJson(PrintStream out) {
            Json.Obj o = Json.object().with("command", command).with("database", db.toString())
                    .with("updateFile", text.toString());
            if (update != null) {
                o.with("updateEntries", update.entries.size()).with("updateDataVersion", update.server.dataVersion);
            }
            if (command.equals("create")) {
                o.with("created", created);
            }
            o.with("status", status).with("applied", status != null && status == 0);
            if (after != null) {
                List<Integer> ids = new ArrayList<>();
                for (MalwareRecord r : after.records) {
                    ids.add(r.id);
                }
                List<Object> es = new ArrayList<>();
                List<Integer> untraced = new ArrayList<>();
                for (Trace t : traces) {
                    es.add(Json.object().with("entry", t.entry).with("line", t.line).with("id", t.info.id)
                            .with("operation", t.info.operation).with("trace", t.trace).with("note", t.note));
                    if (t.untraced()) {
                        untraced.add(t.entry);
                    }
                }
                o.with("records", after.records.size()).with("recordIds", ids).with("dataVersion", after.dataVersion())
                        .with("formatVersion", after.formatVersion()).with("entries", es).with("untraced", untraced);
            }
            if (error != null) {
                o.with("error", error);
            }
            out.println(Json.write(o));
        }
    }

    static String entries(int n) {
        return n + (n == 1 ? " entry" : " entries");
    }

    private static String joined(List<Integer> ids) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < ids.size(); i++) {
            b.append(i == 0 ? "" : ", ").append(ids.get(i));
        }
        return b.toString();
    }

    // ------------------------------------------------------------------ traces

    /**
     * What each entry left in the database, from the records after the update (and, when the
     * host could read it, before). The entries of one id are judged from the last to the
     * first: the last one that took effect explains what the database holds for that id, and
     * the entries before it were superseded. An add took effect when a record with its id and
     * its fields and feature kinds is there; a delete when no record with its id is left (or
     * one fewer than before). An entry of any other operation never takes effect. The library
     * drops an add whose feature it cannot store without any status, so such an add is found
     * here as one that left no trace.
     */
    static List<Trace> traces(UpdateDescription u, DbFile before, DbFile after) {
        List<Trace> traces = new ArrayList<>();
        for (int i = 0; i < u.entries.size(); i++) {
            traces.add(new Trace(i + 1, u.entryLines.get(i), u.entries.get(i)));
        }
        for (int i = traces.size() - 1; i >= 0; i--) {
            Trace t = traces.get(i);
            if (t.trace != null) {
                continue;
            }
            Trace effective = null;
            for (int j = i; j >= 0; j--) {
                Trace s = traces.get(j);
                if (s.trace != null || s.info.id != t.info.id) {
                    continue;
                }
                if (effective != null) {
                    s.trace = "superseded";
                    s.note = "by entry " + effective.entry + " (line " + effective.line + ") for the same id";
                    continue;
                }
                judge(s, before, after);
                if (!s.untraced()) {
                    effective = s;
                }
            }
        }
        return traces;
    }

    private static void judge(Trace t, DbFile before, DbFile after) {
        VirusInfo e = t.info;
        int now = count(after, e.id);
        if (e.operation == VirusInfo.ADD_OR_REPLACE) {
            for (MalwareRecord r : after.records) {
                if (r.id == e.id && sameContent(r, e)) {
                    t.trace = "stored";
                    t.note = before == null ? "" : count(before, e.id) > 0 ? "it replaced the record with this id"
                            : "a new record";
                    return;
                }
            }
            t.trace = "none";
            String why = refusal(e);
            t.note = "the library dropped the entry" + (why == null ? " (a feature it could not store)" : ": " + why)
                    + (now > 0 ? "; the record with this id is an earlier one" : "");
        } else if (e.operation == VirusInfo.DELETE) {
            int then = before == null ? -1 : count(before, e.id);
            if (now == 0) {
                t.trace = then > 0 ? "removed" : "absent";
                t.note = then == 0 ? "there was no record with this id to delete"
                        : then < 0 ? "no record with this id is left" : "";
            } else if (then > now) {
                t.trace = "removed";
                t.note = "the first of " + then + " records with this id; " + now + " left (a delete removes one)";
            } else {
                t.trace = "none";
                t.note = "a record with this id is still there";
            }
        } else {
            t.trace = "none";
            t.note = "operation " + e.operation + " is neither 1 (add) nor 2 (delete), so the library ignores it";
        }
    }

    private static int count(DbFile db, int id) {
        int n = 0;
        for (MalwareRecord r : db.records) {
            n += r.id == id ? 1 : 0;
        }
        return n;
    }

    /** The fields an add copies into its record, and the kinds of its features. */
    static boolean sameContent(MalwareRecord r, VirusInfo e) {
        if (r.value1 != e.value1 || r.recordType != e.recordType || r.value3 != e.value3 || r.value4 != e.value4
                || !r.text5.equals(e.text5) || !r.text6.equals(e.text6) || !r.text8.equals(e.text8)
                || r.priority != e.priority || !r.text10.equals(e.text10) || r.value11 != e.value11
                || r.value12 != e.value12 || r.value13 != e.value13 || r.value14 != e.value14
                || !r.texts15.equals(e.texts15) || !r.texts16.equals(e.texts16) || !r.values17.equals(e.values17)
                || r.value18 != e.value18 || r.features.size() != e.features.size()) {
            return false;
        }
        for (int i = 0; i < r.features.size(); i++) {
            if (r.features.get(i).kind != e.features.get(i).kind - VirusFeature.UPDATE_CODE_BASE) {
                return false;
            }
        }
        return true;
    }

    /**
     * Why the library would refuse the entry's features, by the rules of scanner/db_update.cc:
     * a code outside the nine kinds, or a MinClassSuffix whose first piece is not a count of
     * at least 1. Null when neither applies.
     */
    static String refusal(VirusInfo e) {
        for (int i = 0; i < e.features.size(); i++) {
            VirusFeature f = e.features.get(i);
            int kind = f.kind - VirusFeature.UPDATE_CODE_BASE;
            String name = Feature.kindName(kind);
            if (name == null) {
                return "feature " + (i + 1) + " has the code " + f.kind + ", outside the nine kinds (17385 to 17393)";
            }
            if (kind == Feature.MIN_CLASS_SUFFIX) {
                String first = f.text.isEmpty() ? null : f.text.split("\\|", -1)[0];
                if (first == null || leadingDecimal(first) < 1) {
                    return "feature " + (i + 1) + " (MinClassSuffix " + Show.q(f.text)
                            + ") does not begin with a count of at least 1";
                }
            }
        }
        return null;
    }

    /** The library's decimal rule: blanks, a sign, the digits up to the first other byte; clamped. */
    static long leadingDecimal(String s) {
        int i = 0;
        while (i < s.length() && " \t\n\u000b\f\r".indexOf(s.charAt(i)) >= 0) {
            i++;
        }
        boolean negative = false;
        if (i < s.length() && (s.charAt(i) == '+' || s.charAt(i) == '-')) {
            negative = s.charAt(i) == '-';
            i++;
        }
        long m = 0;
        for (; i < s.length() && s.charAt(i) >= '0' && s.charAt(i) <= '9'; i++) {
            m = Math.min(m * 10 + (s.charAt(i) - '0'), 1L << 31);
        }
        return negative ? -m : m;
    }
}
