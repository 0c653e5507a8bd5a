.class public Lcom/example/lookup/Catcher;
.super Ljava/lang/Object;

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, Ljava/lang/Object;-><init>()V
    return-void
.end method

# No tries: the code item ends with its instructions.
.method public static plain(I)I
    .registers 2
    add-int/lit8 v0, p0, 1
    return v0
.end method

# One try with one typed handler; an odd number of code units, so the tries
# start two bytes after the instructions.
.method public static oneTry(II)I
    .registers 3
    :start
    div-int v0, p0, p1
    :end
    return v0
    :handler
    const/4 v0, -1
    return v0
    .catch Ljava/lang/ArithmeticException; {:start .. :end} :handler
.end method

# A catch-all handler alone.
.method public static catchAll(Ljava/lang/Object;)V
    .registers 2
    :start
    monitor-enter p0
    invoke-virtual {p0}, Ljava/lang/Object;->hashCode()I
    monitor-exit p0
    :end
    return-void
    :all
    move-exception v0
    monitor-exit p0
    throw v0
    .catchall {:start .. :end} :all
.end method

# Nested tries: the inner range has its own typed handlers and a catch-all,
# the outer one a typed handler; two typed handlers and a catch-all share one
# encoded handler.
.method public static nested(II)I
    .registers 4
    :outer_start
    const/4 v0, 0
    :inner_start
    div-int v0, p0, p1
    rem-int v1, p0, p1
    add-int/2addr v0, v1
    :inner_end
    mul-int/lit8 v0, v0, 3
    :outer_end
    return v0
    :arith
    const/4 v0, -2
    return v0
    :illegal
    const/4 v0, -3
    return v0
    :inner_all
    const/4 v0, -4
    return v0
    :outer_npe
    const/4 v0, -5
    return v0
    .catch Ljava/lang/ArithmeticException; {:inner_start .. :inner_end} :arith
    .catch Ljava/lang/IllegalStateException; {:inner_start .. :inner_end} :illegal
    .catchall {:inner_start .. :inner_end} :inner_all
    .catch Ljava/lang/NullPointerException; {:outer_start .. :outer_end} :outer_npe
.end method

# Several tries that share handlers, and a catch-all with typed pairs.
.method public static several(Ljava/lang/String;)I
    .registers 3
    const/4 v0, 0
    :a_start
    invoke-virtual {p0}, Ljava/lang/String;->length()I
    move-result v0
    :a_end
    :b_start
    invoke-static {p0}, Ljava/lang/Integer;->parseInt(Ljava/lang/String;)I
    move-result v1
    add-int/2addr v0, v1
    :b_end
    nop
    :c_start
    invoke-virtual {p0}, Ljava/lang/String;->trim()Ljava/lang/String;
    :c_end
    return v0
    :npe
    const/16 v0, -0x10
    return v0
    :number
    const/16 v0, -0x11
    return v0
    :any
    const/16 v0, -0x12
    return v0
    .catch Ljava/lang/NullPointerException; {:a_start .. :a_end} :npe
    .catch Ljava/lang/NumberFormatException; {:b_start .. :b_end} :number
    .catch Ljava/lang/NullPointerException; {:b_start .. :b_end} :npe
    .catchall {:b_start .. :b_end} :any
    .catch Ljava/lang/NullPointerException; {:c_start .. :c_end} :npe
.end method
