package orvex.common.module.velscanner.impl.host;

/**
 * What each status code of the native methods means (the values of scanner/malware_db_file.h,
 * jni/natives_common.h and the feature check's result codes), in the words the host prints.
 * docs/USAGE.md has the same tables.
 */
final class Statuses {
    /** Returned by every native method when an error (in practice no memory) escaped it. */
    static final int NATIVE_FAILURE = -13;

    private Statuses() {
    }

    /** initScanner. */
    static String init(int s) {
        switch (s) {
            case 0: return "loaded";
            case -1: return "status -1: the file does not open (no file at that path, or not readable)";
            case -2: return "status -2: the file is too short (under 29 bytes) or its body does not decode"
                    + " (a damaged file, or one made under other keys than this build's)";
            case NATIVE_FAILURE: return "status -13: the library failed while loading it (out of memory?)";
            default: return "status " + s + " (not a status initScanner is known to return)";
        }
    }

    /** scanApkBytes and extractApkInfo, whose outcome is in the result. */
    static String scan(int s) {
        switch (s) {
            case 0: return "done";
            case -1: return "no engine (handle 0)";
            case NATIVE_FAILURE: return "the library failed during the call (out of memory?)";
            default: return "not a status this method is known to return";
        }
    }

    /** nativeLoadZkfHeaderBytes. */
    static String header(int s) {
        switch (s) {
            case 0: return "status 0: the header was read";
            case -1: return "status -1: the file does not open (no file at that path, or not readable)";
            case -2: return "status -2: the file is shorter than the 28-byte header";
            case NATIVE_FAILURE: return "status -13: the library failed during the call (out of memory?)";
            default: return "status " + s + " (not a status the header query is known to return)";
        }
    }

    /** nativeUpdateMalwareInfoBytes. */
    static String update(int s) {
        switch (s) {
            case 0: return "status 0: the library applied the update and saved the database";
            case -1: return "status -1: the database file does not open (no file at that path, or it cannot be"
                    + " read, or written back); nothing was applied";
            case -2: return "status -2: the database is too short or its body does not decode (a damaged file,"
                    + " or one made under other keys than this build's), so nothing was applied; or, rarely,"
                    + " the save could not write the file whole";
            case NATIVE_FAILURE: return "status -13: the library failed during the update (out of memory?);"
                    + " what the file holds is not known";
            default: return "status " + s + " (not a status the update is known to return)";
        }
    }

    /** getOpcode's own status (the check's outcome is in the response's result code). */
    static String opcode(int s) {
        switch (s) {
            case 0: return "the check ran";
            case NATIVE_FAILURE: return "the library failed during the check (out of memory?)";
            default: return "not a status getOpcode is known to return";
        }
    }

    /** The DEX side of a feature check's result code (kind 12). */
    static String dexCode(int c) {
        switch (c) {
            case 0: return "digests answered";
            case -1: return "no classes.dex entry";
            case -2: return "the classes.dex entry's information or size is wrong";
            case -4: return "no memory for the classes.dex image";
            case -5: return "classes.dex is not a DEX image the library accepts";
            case -12: return "no method qualified (every class extends java.lang.Object directly or is"
                    + " android.support, or every method has under 50 instructions)";
            default: return "not a code the feature check is known to give";
        }
    }

    /** The manifest side of a feature check's result code (kind 20). */
    static String manifestCode(int c) {
        switch (c) {
            case 0: return "digests answered";
            case -2: return "META-INF/MANIFEST.MF is absent or unreadable";
            case -12: return "no digest was collected (none listed, or --max-manifest 0)";
            default: return "not a code the feature check is known to give";
        }
    }
}
