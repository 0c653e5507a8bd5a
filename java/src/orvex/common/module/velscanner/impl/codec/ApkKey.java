package orvex.common.module.velscanner.impl.codec;

/** What the host knows about one APK: the request of a scan or an extraction ("ak"). */
public final class ApkKey implements ZelRecord {
    public String packageName = "";
    public String keyText1 = "";
    public String certMd5 = "";
    public String keyText3 = "";
    public int versionCode;
    public int apkSize;
    public String apkPath = "";
    public int keyValue7;

    public ApkKey() {
    }

    /** A request naming only the file; the scan completes the rest from the APK. */
    public static ApkKey forPath(String path) {
        ApkKey k = new ApkKey();
        k.apkPath = path;
        return k;
    }

    @Override
    public void writeFields(ZelWriter out) {
        out.writeString(packageName, 0);
        out.writeString(keyText1, 1);
        out.writeString(certMd5, 2);
        out.writeString(keyText3, 3);
        out.writeInt(versionCode, 4);
        out.writeInt(apkSize, 5);
        out.writeString(apkPath, 6);
        out.writeInt(keyValue7, 7);
    }

    @Override
    public void readFields(ZelReader in) {
        packageName = in.readString(0, true, "");
        keyText1 = in.readString(1, true, "");
        certMd5 = in.readString(2, true, "");
        keyText3 = in.readString(3, true, "");
        versionCode = in.readInt(4, true, 0);
        apkSize = in.readInt(5, true, 0);
        apkPath = in.readString(6, false, "");
        keyValue7 = in.readInt(7, false, 0);
    }

    @Override
    public String toString() {
        return "ApkKey{packageName=" + Text.q(packageName) + ", keyText1=" + Text.q(keyText1)
                + ", certMd5=" + Text.q(certMd5) + ", keyText3=" + Text.q(keyText3)
                + ", versionCode=" + versionCode + ", apkSize=" + apkSize
                + ", apkPath=" + Text.q(apkPath) + ", keyValue7=" + keyValue7 + "}";
    }
}
