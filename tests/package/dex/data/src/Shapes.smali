.class public interface abstract LShapes;
.super Ljava/lang/Object;

# An interface: abstract methods only, no code items.
.method public abstract area()D
.end method

.method public abstract name()Ljava/lang/String;
.end method
