package orvex.common.module.velscanner.impl;

import java.io.File;

/**
 * The host's view of libapkscan-VERSION.so (VERSION: the project version). Every
 * method is bound by name to an exported function of the library; none of them uses
 * the class it is called on.
 *
 * Requests and results are byte arrays holding one encoded attribute map (see
 * {@code orvex.common.module.velscanner.impl.codec.UniAttribute}); results are handed
 * back through {@code holder.set(Object)} (see {@link ResultHolder}), and every method
 * except {@link #newObject} and {@link #deleteObject} returns a status code, 0 for
 * success and negative for a failure.
 *
 * The library is loaded once, when the class is initialised: from the absolute path
 * in the system property {@value #LIBRARY_PROPERTY} when it is set, otherwise by
 * {@code System.loadLibrary(LIBRARY_NAME)} from {@code java.library.path}.
 */
public final class ApkScannerV2 {
    /** System property naming the library file by absolute path. */
    public static final String LIBRARY_PROPERTY = "apkscan.library";
    /** Name under which the library is looked up on java.library.path. */
    public static final String LIBRARY_NAME = LibraryVersion.LIBRARY_NAME;

    static {
        String path = System.getProperty(LIBRARY_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(new File(path).getAbsolutePath());
        } else {
            System.loadLibrary(LIBRARY_NAME);
        }
    }

    private ApkScannerV2() {
    }

    /** Creates a scan engine for the database file; nothing is read yet. Returns its handle. */
    public static native long newObject(int ignored, String databasePath);

    /** Loads the engine's database: 0, -1 (no file) or -2 (unreadable or undecodable). */
    public static native int initScanner(long handle);

    /** Destroys the engine; a handle of 0 is ignored. */
    public static native void deleteObject(long handle);

    /** Scans the APK of the "ak" request; the "vsr" result goes to holder.set. Returns 0. */
    public static native int scanApkBytes(long handle, byte[] request, Object holder);

    /** Certificate text and classes.dex digests of the "ak" request, as a "vsr" result. Returns 0. */
    public static native int extractApkInfo(byte[] request, Object holder);

    /** Hands the "vci" header of the database to holder.set; returns 0, -1 or -2. */
    public static native int nativeLoadZkfHeaderBytes(int ignored, String databasePath, Object holder);

    /** Applies the "vsi" header and "vil" entries to the database file in place; 0, -1 or -2. */
    public static native int nativeUpdateMalwareInfoBytes(int ignored, String databasePath,
            byte[] serverInfo, byte[] virusList);

    /** Feature check of the "reqfc" request; the "rspfc" answer goes to holder.set. 0 or -13. */
    public static native int getOpcode(byte[] request, Object holder);
}
