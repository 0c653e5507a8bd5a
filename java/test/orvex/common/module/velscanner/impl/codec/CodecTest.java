package orvex.common.module.velscanner.impl.codec;

import static orvex.common.module.velscanner.impl.codec.Check.bytes;
import static orvex.common.module.velscanner.impl.codec.Check.eq;
import static orvex.common.module.velscanner.impl.codec.Check.hex;
import static orvex.common.module.velscanner.impl.codec.Check.isTrue;
import static orvex.common.module.velscanner.impl.codec.Check.rejects;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import orvex.common.module.velscanner.impl.db.DbFile;
import orvex.common.module.velscanner.impl.db.Feature;
import orvex.common.module.velscanner.impl.db.FeatureItem;
import orvex.common.module.velscanner.impl.db.MalwareRecord;
import orvex.common.module.velscanner.impl.db.Xxtea;
import orvex.common.module.velscanner.impl.host.UpdateDescription;

/** The host-side codec against the wire format's byte layouts; needs no native library. */
public final class CodecTest {
    /** Three int32 fields at tags 0, 1, 2, each required or not. */
    static final class Triple implements ZelRecord {
        final boolean required;
        int a = -1;
        int b = -1;
        int c = -1;

        Triple(boolean required) {
            this.required = required;
        }

        @Override
        public void writeFields(ZelWriter out) {
            out.writeInt(a, 0);
            out.writeInt(b, 1);
            out.writeInt(c, 2);
        }

        @Override
        public void readFields(ZelReader in) {
            a = in.readInt(0, required, 0);
            b = in.readInt(1, required, 0);
            c = in.readInt(2, required, 0);
        }
    }

    static byte[] written(Consumer<ZelWriter> body) {
        ZelWriter w = new ZelWriter();
        body.accept(w);
        return w.toByteArray();
    }

    static Triple triple(String hexStruct, boolean required) {
        Triple t = new Triple(required);
        new ZelReader(hex(hexStruct)).readStruct(t, 0, true);
        return t;
    }

    public static void main(String[] args) throws Exception {
        Check t = new Check();

        t.test("integers take their smallest form", () -> {
            Object[][] cases = {
                {0, "0C"}, {-1, "00 FF"}, {-128, "00 80"}, {127, "00 7F"}, {128, "01 00 80"},
                {-129, "01 FF 7F"}, {32767, "01 7F FF"}, {-32768, "01 80 00"}, {200, "01 00 C8"},
                {32768, "02 00 00 80 00"}, {-32769, "02 FF FF 7F FF"},
                {Integer.MIN_VALUE, "02 80 00 00 00"}, {Integer.MAX_VALUE, "02 7F FF FF FF"},
            };
            for (Object[] c : cases) {
                int v = (Integer) c[0];
                byte[] b = written(w -> w.writeInt(v, 0));
                bytes((String) c[1], b, "int " + v);
                eq(v, new ZelReader(b).readInt(0, true, 99), "int read back " + v);
            }
            bytes("3C", written(w -> w.writeInt(0, 3)), "0 at tag 3");
            bytes("10 FF", written(w -> w.writeInt(-1, 1)), "-1 at tag 1");
            bytes("F2 14 00 01 86 A0", written(w -> w.writeInt(100000, 20)), "100000 at tag 20");
        });

        t.test("heads: one byte up to tag 14, escaped from 15", () -> {
            bytes("E0 05", written(w -> w.writeInt(5, 14)), "tag 14");
            bytes("F0 0F 05", written(w -> w.writeInt(5, 15)), "tag 15");
            bytes("F0 FF 05", written(w -> w.writeInt(5, 255)), "tag 255");
            eq(5, new ZelReader(hex("F0 03 05")).readInt(3, true, 0), "escaped head with tag 3");
            eq(7, new ZelReader(hex("F0 15 07")).readInt(21, true, 0), "escaped head with tag 21");
        });

        t.test("strings: short up to 255 bytes, long above", () -> {
            bytes("26 02 61 62", written(w -> w.writeString("ab", 2)), "\"ab\" at tag 2");
            bytes("16 00", written(w -> w.writeString("", 1)), "empty at tag 1");
            for (int n : new int[] {255, 256, 300, 70000}) {
                byte[] s = new byte[n];
                Arrays.fill(s, (byte) 'x');
                byte[] b = written(w -> w.writeString(s, 0));
                String head = n <= 255 ? String.format("06 %02X", n)
                        : String.format("07 %02X %02X %02X %02X", n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255);
                bytes(head, Arrays.copyOf(b, n <= 255 ? 2 : 5), "head of " + n + " bytes");
                eq(b.length, s.length + (n <= 255 ? 2 : 5), "length of " + n);
                bytes(s, new ZelReader(b).readStringBytes(0, true, null), "read back " + n);
            }
            String utf = "\u00e9t\u00e9 \u65e5\u672c";
            eq(utf, new ZelReader(written(w -> w.writeString(utf, 0))).readString(0, true, ""), "non-ASCII");
            rejects("invalid string size, tag: 0, size: 104857601",
                () -> new ZelReader(hex("07 06 40 00 01")).readString(0, true, ""));
            rejects("buffer overflow when skip, over 6.",
                () -> new ZelReader(hex("07 00 00 00 05 61")).readString(0, true, ""));
        });

        t.test("messages stand exactly as the library words them", () -> {
            String[][] cases = {
                // hex read as a Char at tag 0, or skipped as the type of the third column
                {"", "char", "require field not exist, tag: 0."},
                {"09 02 7F FF FF FF 0C", "bytes", "require field not exist, tag: 0."},
                {"07 FF FF FF FF", "string", "invalid string size, tag: 0, size: -1"},
                {"", "skip14", "skipField with invalid type, type value:14."},
                {"02", "skip13", "skipField with invalid type, type value: 13, 2."},
                {"00 00 FF", "skip13", "skipField with invalid field size, -1."},
            };
            for (String[] c : cases) {
                ZelReader r = new ZelReader(hex(c[0]));
                String got = "no exception";
                try {
                    switch (c[1]) {
                        case "char": r.readChar(0, true, 0); break;
                        case "bytes": r.readBytes(0, true, null); break;
                        case "string": r.readString(0, true, ""); break;
                        case "skip14": r.skipField(14); break;
                        default: r.skipField(13); break;
                    }
                } catch (ZelException e) {
                    got = e.getMessage();
                }
                eq(c[2], got, c[1] + " of " + c[0]);
            }
        });

        t.test("lists, byte blocks, structs and the attribute-map example", () -> {
            bytes("59 0C", written(w -> w.writeStringList(new ArrayList<>(), 5)), "empty list at tag 5");
            bytes("1D 00 0C", written(w -> w.writeBytes(new byte[0], 1)), "empty block at tag 1");
            Triple one = new Triple(false);
            one.a = 7;
            bytes("0A 00 07 0B", written(w -> {
                w.head(WireType.STRUCT_BEGIN, 0);
                w.writeInt(7, 0);
                w.head(WireType.STRUCT_END, 0);
            }), "struct holding 7");
            bytes("08 00 01 06 02 61 6B 1D 00 00 03 01 02 03",
                new UniAttribute().putRaw("ak", hex("01 02 03")).encode(), "map \"ak\" -> 01 02 03");
            bytes("08 0C", new UniAttribute().encode(), "empty map");
            UniAttribute back = UniAttribute.decode(hex("08 00 01 06 02 61 6B 1D 00 00 03 01 02 03"));
            bytes("01 02 03", back.getRaw("ak"), "decoded value");
        });

        t.test("attribute-map keys in unsigned byte order", () -> {
            UniAttribute a = new UniAttribute();
            for (String k : new String[] {"b", "a", "ab", "B", "\u00e9", "z"}) {
                a.putRaw(k, new byte[0]);
            }
            eq(List.of("B", "a", "ab", "b", "z", "\u00e9"), UniAttribute.decode(a.encode()).keys(), "order");
            bytes("08 00 02 06 01 42 1D 00 0C 06 01 61 1D 00 0C",
                new UniAttribute().putRaw("a", new byte[0]).putRaw("B", new byte[0]).encode(), "B before a");
        });

        t.test("attribute-map decoding rules", () -> {
            UniAttribute dup = UniAttribute.decode(hex("08 00 02 06 01 61 1D 00 00 01 01 06 01 61 1D 00 00 01 02"));
            bytes("01", dup.getRaw("a"), "first of two equal keys");
            UniAttribute asList = UniAttribute.decode(hex("08 00 01 06 01 61 19 00 03 00 01 0C 00 03 FF FF"));
            bytes("01 00 03", asList.getRaw("a"), "value as a List of Char, bytes after ignored");
            UniAttribute longKey = UniAttribute.decode(hex("08 00 01 07 00 00 00 01 61 1D 00 00 01 09"));
            bytes("09", longKey.getRaw("a"), "key as LongString");
            rejects("require field not exist, tag: 0", () -> UniAttribute.decode(hex("18 0C")));
            rejects("type mismatch, tag: 1, type: 8", () -> UniAttribute.decode(hex("08 00 01 06 01 61 18 0C")));
            rejects("UniAttribute not found key:ak", () -> UniAttribute.decode(hex("08 0C")).get("ak", new ApkKey()));
            UniAttribute atTag1 = new UniAttribute().putRaw("ak", hex("1A 0B"));
            rejects("require field not exist, tag: 0", () -> atTag1.get("ak", new ApkKey()));
            UniAttribute twice = new UniAttribute().put("vci", new VirusClientInfo());
            VirusClientInfo second = new VirusClientInfo();
            second.dataVersion = 5;
            twice.put("vci", second);
            eq(5, twice.get("vci", new VirusClientInfo()).dataVersion, "second put wins");
        });

        t.test("struct-reading rule", () -> {
            Triple opt = triple("0A 00 01 20 03 10 02 0B", false);
            eq(List.of(1, 0, 3), List.of(opt.a, opt.b, opt.c), "tags 0, 2, 1: tag 1 absent");
            rejects("require field not exist, tag: 1", () -> triple("0A 00 01 20 03 10 02 0B", true));
            Triple dup = triple("0A 00 01 00 05 10 02 0B", false);
            eq(List.of(1, 2, 0), List.of(dup.a, dup.b, dup.c), "tags 0, 0, 1: second 0 skipped");
            Triple unknown = triple("0A 00 01 10 02 20 03 96 00 0B", true);
            eq(3, unknown.c, "unknown tag 9 skipped");
            Triple nested = triple("0A 00 01 10 02 20 03 3A 06 02 68 69 0B 0B", true);
            eq(3, nested.c, "unknown nested struct skipped");
            rejects("buffer overflow when peekBuf, over 7.", () -> triple("0A 00 01 10 02 20 03", true));
            ZelReader after = new ZelReader(hex("0A 00 01 10 02 20 03 0B 99 99"));
            after.readStruct(new Triple(true), 0, true);
            eq(8, after.position(), "bytes after the struct left alone");
            ZelReader empty = new ZelReader(new byte[0]);
            rejects("require field not exist, tag: 0", () -> empty.readInt(0, true, 0));
            eq(42, empty.readInt(0, false, 42), "optional read of empty buffer");
        });

        t.test("VirusClientInfo at its defaults", () -> {
            byte[] all = UniAttribute.single("vci", new VirusClientInfo());
            bytes("08 00 01 06 03 76 63 69 1D 00 00 06 0A 0C 1C 20 02 0B", all, "attribute map");
            VirusClientInfo v = new VirusClientInfo();
            v.dataVersion = 20261227;
            v.formatVersion = 4;
            VirusClientInfo back = VirusClientInfo.fromBytes(UniAttribute.single("vci", v));
            eq(v.toString(), back.toString(), "round trip");
        });

        t.test("VelScanResult at its defaults is 38 bytes", () -> {
            bytes("0A 0A 06 00 16 00 26 00 36 00 4C 5C 66 00 7C 0B 1C 26 00 36 00 4C 5C 66 00 76 00"
                + " 8C 9C AC B6 00 C9 0C D9 0C EC 0B",
                new UniAttribute().put("vsr", new VelScanResult()).getRaw("vsr"), "stored value");
        });

        t.test("VelScanResult round trip with side findings", () -> {
            VelScanResult r = new VelScanResult();
            r.apkKey.packageName = "com.example";
            r.apkKey.certMd5 = "0123456789ABCDEF0123456789ABCDEF";
            r.apkKey.versionCode = 70000;
            r.apkKey.apkSize = -5;
            r.apkKey.apkPath = "/tmp/\u00e9.apk";
            r.apkKey.keyValue7 = 7;
            r.recordType = 3;
            r.recordId = 100;
            r.text5 = "Name";
            r.dexDigests = "a,b";
            MatchedRecordInfo m = new MatchedRecordInfo();
            m.recordId = 200;
            m.recordType = 7;
            m.texts15.add("x");
            m.texts16.addAll(List.of("y", ""));
            m.text5 = "side";
            r.matchedRecords.add(m);
            r.matchedRecords.add(new MatchedRecordInfo());
            r.values17.addAll(List.of(1, -1, 1 << 20));
            r.value18 = 18;
            byte[] b = r.toBytes();
            VelScanResult back = VelScanResult.fromBytes(b);
            eq(r.toString(), back.toString(), "decoded");
            bytes(b, back.toBytes(), "re-encoded");
        });

        t.test("RspFeatureCheck layouts", () -> {
            RspFeatureCheck r = new RspFeatureCheck();
            r.resultCode = -11;
            byte[] s = new UniAttribute().put("rspfc", r).getRaw("rspfc");
            bytes("0A 00 02 30 F5 0B", s, "no results, code -11");
            RspFeatureCheck r2 = new RspFeatureCheck();
            r2.results.put(20, new ArrayList<>(List.of(hex("AB CD"))));
            r2.manifestDigestCount = 1;
            byte[] s2 = new UniAttribute().put("rspfc", r2).getRaw("rspfc");
            bytes("0A 00 02 18 00 01 00 14 19 00 01 0D 00 00 02 AB CD 20 01 0B", s2, "one result");
            RspFeatureCheck back = RspFeatureCheck.fromBytes(UniAttribute.single("rspfc", r2));
            eq(1, back.manifestDigestCount, "count read back");
            bytes("AB CD", back.resultsOf(20).get(0), "digest read back");
            eq(-11, RspFeatureCheck.fromBytes(UniAttribute.single("rspfc", r)).resultCode, "code read back");
        });

        t.test("ApkKey reader: required tags 0 to 5", () -> {
            ApkKey k = new ApkKey();
            new ZelReader(hex("0A 06 01 61 16 00 26 00 36 00 40 05 5C 0B")).readStruct(k, 0, true);
            eq("a", k.packageName, "package");
            eq(5, k.versionCode, "version");
            eq("", k.apkPath, "path absent");
            rejects("require field not exist, tag: 3",
                () -> new ZelReader(hex("0A 06 00 16 00 26 00 4C 5C 0B")).readStruct(new ApkKey(), 0, true));
            ApkKey extra = new ApkKey();
            new ZelReader(hex("0A 06 00 16 00 26 00 36 00 4C 5C 66 01 70 90 05 0B")).readStruct(extra, 0, true);
            eq("p", extra.apkPath, "path with a tag-9 field after it");
        });

        t.test("VirusServerInfo reader", () -> {
            VirusServerInfo s = new VirusServerInfo();
            new ZelReader(hex("0A 06 00 10 01 2C 30 07 46 00 56 00 66 00 0B")).readStruct(s, 0, true);
            eq(2, s.serverValue7, "tag 7 absent");
            eq(7, s.dataVersion, "dataVersion");
            isTrue(s.serverFlag1, "flag from Char 1");
            new ZelReader(hex("0A 06 00 1C 2C 3C 46 00 56 00 66 00 0B")).readStruct(s, 0, true);
            isTrue(!s.serverFlag1, "flag from Zero");
            new ZelReader(hex("0A 06 00 10 55 2C 3C 46 00 56 00 66 00 0B")).readStruct(s, 0, true);
            isTrue(s.serverFlag1, "flag from Char 0x55");
            rejects("require field not exist, tag: 1",
                () -> new ZelReader(hex("0A 06 00 2C 3C 46 00 56 00 66 00 0B")).readStruct(new VirusServerInfo(), 0, true));
            bytes("0A 06 00 10 01 2C 3C 46 00 56 00 66 00 70 02 0B",
                new UniAttribute().put("vsi", new VirusServerInfo()).getRaw("vsi"), "defaults written");
        });

        t.test("VirusInfo list: element readers and counts", () -> {
            String featureList = "59 00 01 0A 01 43 E9 16 00 0B";
            rejects("read 'vector' type mismatch, tag: 0, get type: 10.",
                () -> UniAttribute.decode(UniAttribute.single("x", new VirusClientInfo())).getList("x", VirusInfo::new));
            ZelReader r = new ZelReader(hex("09 00 01 0A 0C 16 00 2C 3C 46 00 " + featureList + " 0B"));
            List<VirusInfo> v = r.readRecordList(0, true, new ArrayList<>(), VirusInfo::new);
            eq(1, v.size(), "one entry");
            eq(0, v.get(0).operation, "no tag 9: operation 0");
            eq((short) 17385, v.get(0).features.get(0).kind, "kind from Short 0x43E9");
            rejects("read 'Short' type mismatch, tag: 0, get type: 2.", () -> new ZelReader(
                hex("09 00 01 0A 0C 16 00 2C 3C 46 00 59 00 01 0A 02 00 00 43 E9 16 00 0B 0B"))
                .readRecordList(0, true, new ArrayList<>(), VirusInfo::new));
            rejects("read 'Float' type mismatch, tag: 1, get type: 5.", () -> new ZelReader(
                hex("0A 0C 15 00 00 00 00 00 00 00 00 26 00 0B")).readStruct(new VirusAuxEntry(), 0, true));
            rejects("invalid size, tag: 0, type: 9, size: -1",
                () -> new ZelReader(hex("09 00 FF")).readRecordList(0, true, new ArrayList<>(), VirusInfo::new));
            eq(0, new ZelReader(hex("09 0C")).readRecordList(0, true, new ArrayList<>(), VirusInfo::new).size(), "count 0");
            rejects("require field not exist, tag: 0",
                () -> new ZelReader(hex("09 02 7F FF FF FF 0A")).readRecordList(0, true, new ArrayList<>(), VirusInfo::new));
        });

        t.test("VirusInfo round trip uses two-byte heads from tag 15", () -> {
            VirusInfo v = VirusInfo.add(-7, 3, "t5", VirusFeature.of(Feature.PACKAGE_NAME, "a|b"));
            v.value3 = 3;
            v.infoByte3 = -2;
            v.text6 = "t6";
            v.value4 = 4;
            v.text8 = "t8";
            v.value1 = 1;
            v.priority = 99;
            v.infoValue12 = 12;
            v.text10 = "t10";
            v.infoValue14 = 14;
            v.value11 = 300;
            VirusAuxEntry aux = new VirusAuxEntry();
            aux.longValue = 1L << 40;
            aux.floatValue = 1.5f;
            aux.text = "aux";
            aux.intValue = 3;
            v.auxEntries.add(aux);
            v.value12 = 12;
            v.value13 = 13;
            v.value14 = 14;
            v.texts15.add("s15");
            v.texts16.add("s16");
            v.values17.add(-70000);
            v.value18 = 18;
            byte[] b = VirusInfo.listToBytes(List.of(v, VirusInfo.delete(5)));
            byte[] stored = UniAttribute.decode(b).getRaw("vil");
            String hx = Check.toHex(stored);
            isTrue(hx.contains("F1 0F 01 2C"), "value11 300 at tag 15 as a Short: " + hx);
            isTrue(hx.contains("F0 17 12 0B"), "value18 at tag 23 as a Char: " + hx);
            List<VirusInfo> back = UniAttribute.decode(b).getList("vil", VirusInfo::new);
            eq(2, back.size(), "two entries");
            bytes(b, VirusInfo.listToBytes(back), "re-encoded");
            eq(1L << 40, back.get(0).auxEntries.get(0).longValue, "int64 aux value");
            eq(1.5f, back.get(0).auxEntries.get(0).floatValue, "float aux value");
            eq(-2, back.get(0).infoByte3, "one-byte field");
            eq(VirusInfo.DELETE, back.get(1).operation, "delete entry");
        });

        t.test("ReqFeatureCheck map: first of two equal keys", () -> {
            ReqFeatureCheck q = new ReqFeatureCheck();
            new ZelReader(hex("0A 06 01 61 18 00 02 00 0C 10 05 00 0C 10 09 2C 3C 0B")).readStruct(q, 0, true);
            eq(5, q.requestedKinds.get(12), "first value kept");
            ReqFeatureCheck e = new ReqFeatureCheck();
            new ZelReader(hex("0A 0B")).readStruct(e, 0, true);
            eq("", e.apkPath, "empty struct path");
            isTrue(e.requestedKinds.isEmpty(), "empty struct map");
            ReqFeatureCheck w = new ReqFeatureCheck();
            w.apkPath = "a.apk";
            w.requestedKinds.put(12, 100);
            w.requestedKinds.put(20, 50);
            w.maxManifestDigests = 200;
            ReqFeatureCheck back = UniAttribute.decode(w.toBytes()).get("reqfc", new ReqFeatureCheck());
            eq(w.requestedKinds, back.requestedKinds, "map round trip");
            eq(200, back.maxManifestDigests, "limit round trip");
        });

        t.test("feature blobs", () -> {
            Feature p = new Feature(Feature.PACKAGE_NAME);
            p.strings.add("a");
            bytes("08 00 01 06 02 66 74 1D 00 00 08 0A 09 00 01 06 01 61 0B", p.toBlob(), "PackageName \"a\"");
            Feature z = new Feature(Feature.ZIP_ENTRY);
            z.name = "classes.dex";
            z.size = -1;
            z.crc = "*";
            byte[] zb = z.toBlob();
            bytes("10 FF 26 01 2A 0B", Arrays.copyOfRange(zb, zb.length - 6, zb.length), "ZipEntry tail");
            Feature zr = Feature.fromBlob(Feature.ZIP_ENTRY, zb);
            eq(-1, zr.size, "size back");
            Feature only = Feature.fromBlob(Feature.ZIP_ENTRY, new UniAttribute().putRaw("ft", hex("0A 06 01 61 0B")).encode());
            eq(0, only.size, "ZipEntry without tag 1");
            eq("", only.crc, "ZipEntry without tag 2");
        });

        t.test("cipher frame sizes and round trips", () -> {
            Random rnd = new Random(1);
            for (int n = 0; n <= 64; n++) {
                byte[] p = new byte[n];
                rnd.nextBytes(p);
                for (String key : new String[] {"0123456789abcdef", "a-key-of-twenty-eight-chars!", "k"}) {
                    byte[] c = Xxtea.encryptWithLength(p, key);
                    eq(((n + 3) & ~3) + 4, c.length, "frame of " + n);
                    bytes(p, Xxtea.decryptWithLength(c, key), "round trip of " + n + " under " + key);
                }
            }
            byte[] c = Xxtea.encryptWithLength(new byte[40], "0123456789abcdef");
            try {
                Xxtea.decryptWithLength(c, "fedcba9876543210");
                Check.fail("a wrong key should fail the trailer test");
            } catch (IllegalArgumentException expected) {
                // the trailer test catches the wrong key
            }
        });

        t.test("database file: header, both bodies, empty list", () -> {
            String cur = "0123456789abcdef";
            String leg = "0123456789abcdef0123456789ab";
            DbFile db = new DbFile();
            db.setDataVersion(-3);
            byte[] empty = db.toBytes(cur, leg);
            bytes("7A 6B 66 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD FF FF FF",
                Arrays.copyOf(empty, 28), "header");
            eq(0, DbFile.fromBytes(empty, cur, leg).records.size(), "empty list");
            MalwareRecord r = new MalwareRecord();
            r.id = 100;
            r.recordType = 3;
            FeatureItem fi = new FeatureItem();
            fi.kind = Feature.PACKAGE_NAME;
            Feature f = new Feature(Feature.PACKAGE_NAME);
            f.strings.add("com.x");
            fi.blob = f.toBlob();
            r.features.add(fi);
            r.values17.add(5);
            for (int format : new int[] {4, 3}) {
                DbFile d = new DbFile();
                d.setFormatVersion(format);
                d.records.add(r);
                DbFile back = DbFile.fromBytes(d.toBytes(cur, leg), cur, leg);
                eq(format, back.formatVersion(), "format " + format);
                eq(r.toString(), back.records.get(0).toString(), "record in format " + format);
            }
        });

        t.test("sample update description", () -> {
            Path p = Path.of(System.getProperty("apkscan.sampleUpdate", "java/sample/sample-update.txt"));
            UpdateDescription d = UpdateDescription.read(p);
            eq(20261227, d.server.dataVersion, "dataVersion");
            isTrue(d.entries.size() >= 2, "entries");
            VirusInfo first = d.entries.get(0);
            eq(100, first.id, "first id");
            eq(VirusInfo.ADD_OR_REPLACE, first.operation, "operation");
            eq((short) 0x43EE, first.features.get(0).kind, "ZipEntry update code");
            eq("classes.dex|*|*", first.features.get(0).text, "feature text");
            UpdateDescription inline = UpdateDescription.parse("dataVersion 3\nrecord 5\noperation delete\n"
                + "record 6\ntexts15 a b\ntexts15 c\nvalues17 -4\n");
            eq(VirusInfo.DELETE, inline.entries.get(0).operation, "delete");
            eq(List.of("a b", "c"), inline.entries.get(1).texts15, "list lines");
            eq(List.of(-4), inline.entries.get(1).values17, "int list line");
            try {
                UpdateDescription.parse("record 1\nnoSuchField 3\n");
                Check.fail("unknown field accepted");
            } catch (IllegalArgumentException expected) {
                isTrue(expected.getMessage().contains("line 2"), "line number in " + expected.getMessage());
            }
        });

        t.test("hostile bytes only ever raise the codec's exception", () -> {
            Random rnd = new Random(9);
            List<byte[]> seeds = new ArrayList<>();
            seeds.add(new VelScanResult().toBytes());
            seeds.add(VirusInfo.listToBytes(List.of(VirusInfo.add(1, 3, "x", VirusFeature.of(1001, "a")))));
            seeds.add(new VirusServerInfo(4).toBytes());
            ReqFeatureCheck q = new ReqFeatureCheck();
            q.requestedKinds.put(12, 1);
            seeds.add(q.toBytes());
            seeds.add(UniAttribute.single("ak", ApkKey.forPath("/x.apk")));
            for (int i = 0; i < 20000; i++) {
                byte[] b;
                if (i % 3 == 0) {
                    b = new byte[rnd.nextInt(64)];
                    rnd.nextBytes(b);
                } else {
                    b = seeds.get(rnd.nextInt(seeds.size())).clone();
                    int flips = 1 + rnd.nextInt(4);
                    for (int k = 0; k < flips && b.length > 0; k++) {
                        b[rnd.nextInt(b.length)] = (byte) rnd.nextInt(256);
                    }
                    if (rnd.nextInt(4) == 0) {
                        b = Arrays.copyOf(b, rnd.nextInt(b.length + 1));
                    }
                }
                try {
                    UniAttribute a = UniAttribute.decode(b);
                    for (String k : a.keys()) {
                        try { a.get(k, new VelScanResult()); } catch (ZelException e) { /* malformed */ }
                        try { a.get(k, new ApkKey()); } catch (ZelException e) { /* malformed */ }
                        try { a.get(k, new VirusServerInfo()); } catch (ZelException e) { /* malformed */ }
                        try { a.get(k, new ReqFeatureCheck()); } catch (ZelException e) { /* malformed */ }
                        try { a.get(k, new RspFeatureCheck()); } catch (ZelException e) { /* malformed */ }
                        try { a.getList(k, VirusInfo::new); } catch (ZelException e) { /* malformed */ }
                    }
                } catch (ZelException e) {
                    // malformed input is reported this way and no other
                }
            }
        });

        t.test("deep nesting is refused, not followed", () -> {
            byte[] deep = new byte[4000];
            Arrays.fill(deep, (byte) 0x0A);
            byte[] value = new byte[deep.length + 2];
            value[0] = 0x0A;
            value[1] = 0x1A;
            System.arraycopy(deep, 0, value, 2, deep.length);
            rejects("", () -> new UniAttribute().putRaw("ak", value).get("ak", new ApkKey()));
        });

        String keyText = new String(hex("61 6B"), StandardCharsets.US_ASCII);
        t.test("UniAttribute.single matches put then encode", () -> {
            ApkKey k = ApkKey.forPath("/a.apk");
            bytes(new UniAttribute().put(keyText, k).encode(), UniAttribute.single("ak", k), "same bytes");
            isTrue(Files.exists(Path.of("/")), "filesystem");
        });

        System.exit(t.finish());
    }
}
