.class public abstract LFormats;
.super Ljava/lang/Object;

.field public static sField:I
.field public iField:I
.field public oField:Ljava/lang/Object;
.field public static wField:J

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, Ljava/lang/Object;-><init>()V
    return-void
.end method

# Moves, constants and the one-unit formats.
.method public static moves(IJLjava/lang/Object;)J
    .registers 300
    nop
    move v0, v1
    move/from16 v2, v256
    move/16 v257, v258
    move-wide v4, v6
    move-wide/from16 v8, v260
    move-wide/16 v262, v264
    move-object v10, v11
    move-object/from16 v12, v270
    move-object/16 v271, v272
    const/4 v0, 1
    const/4 v1, -1
    const/16 v2, -300
    const v3, 0x12345678
    const/high16 v4, 0x7f010000
    const-wide/16 v6, -2
    const-wide/32 v8, 0x7fffffff
    const-wide v10, 0x123456789abcdef0L
    const-wide/high16 v12, 0x4000000000000000L
    const-string v14, "hello"
    const-string/jumbo v15, "jumbo"
    const-class v16, Ljava/lang/String;
    neg-int v0, v1
    not-long v4, v6
    int-to-long v4, v0
    double-to-float v0, v4
    int-to-short v0, v1
    return-wide v4
.end method

# Objects, arrays, fields and monitors.
.method public objects(Ljava/lang/Object;)Ljava/lang/Object;
    .registers 10
    new-instance v0, LFormats;
    invoke-direct {v0}, LFormats;-><init>()V
    check-cast p1, Ljava/lang/String;
    instance-of v1, p1, Ljava/lang/String;
    const/4 v2, 3
    new-array v3, v2, [I
    array-length v4, v3
    aget v5, v3, v2
    aput v5, v3, v2
    aget-object v6, v3, v2
    aput-wide v6, v3, v2
    filled-new-array {v2, v2, v2}, [I
    move-result-object v3
    filled-new-array/range {v0 .. v4}, [I
    move-result-object v3
    iget v5, p0, LFormats;->iField:I
    iput v5, p0, LFormats;->iField:I
    iget-object v6, p0, LFormats;->oField:Ljava/lang/Object;
    iput-object v6, p0, LFormats;->oField:Ljava/lang/Object;
    sget v5, LFormats;->sField:I
    sput v5, LFormats;->sField:I
    sget-wide v6, LFormats;->wField:J
    sput-wide v6, LFormats;->wField:J
    monitor-enter p0
    monitor-exit p0
    return-object v0
.end method

# Arithmetic in every operand form.
.method public static arith(IIJJFD)I
    .registers 20
    add-int v0, v10, v11
    sub-int v0, v10, v11
    div-int v0, v10, v11
    rem-long v2, v12, v14
    mul-float v0, v16, v16
    cmp-long v0, v12, v14
    cmpl-float v0, v16, v16
    cmpg-double v0, v17, v17
    add-int/2addr v10, v11
    div-int/2addr v10, v11
    shl-long/2addr v12, v10
    rem-double/2addr v4, v6
    add-int/lit16 v0, v10, 1000
    rsub-int v0, v10, -1000
    div-int/lit16 v0, v10, 7
    add-int/lit8 v0, v10, -5
    rsub-int/lit8 v0, v10, 5
    ushr-int/lit8 v0, v10, 3
    rem-int/lit8 v0, v10, 9
    return v0
.end method

# Branches of every width, and the three payload kinds.
.method public static branches(I)I
    .registers 8
    const/4 v0, 0
    if-eqz p0, :zero
    if-nez p0, :one
    if-ltz p0, :one
    if-eq p0, v0, :zero
    if-ne p0, v0, :one
    if-le p0, v0, :zero
    goto :one
    :zero
    goto/16 :two
    :one
    goto/32 :three
    :two
    packed-switch p0, :packed
    sparse-switch p0, :sparse
    :three
    const/4 v1, 3
    new-array v1, v1, [I
    fill-array-data v1, :ints
    const/4 v2, 5
    new-array v2, v2, [B
    fill-array-data v2, :bytes
    new-array v3, v2, [J
    fill-array-data v3, :longs
    new-array v4, v2, [S
    fill-array-data v4, :shorts
    :case0
    :case1
    :case2
    return v0

    :packed
    .packed-switch 0x10
        :case0
        :case1
        :case2
    .end packed-switch

    :sparse
    .sparse-switch
        -0x7fffffff -> :case0
        0x5 -> :case1
        0x7fffffff -> :case2
    .end sparse-switch

    :ints
    .array-data 4
        0x1
        0x2
        0x3
    .end array-data

    :bytes
    .array-data 1
        0x1t
        0x2t
        0x3t
        0x4t
        0x5t
    .end array-data

    :longs
    .array-data 8
        0x1L
        0x2L
    .end array-data

    :shorts
    .array-data 2
        0x1s
    .end array-data
.end method

# Invokes in both forms, and throwing.
.method public invokes(Ljava/lang/Object;)V
    .registers 12
    invoke-virtual {p0}, Ljava/lang/Object;->hashCode()I
    move-result v0
    invoke-super {p0}, Ljava/lang/Object;->toString()Ljava/lang/String;
    invoke-direct {p0}, LFormats;-><init>()V
    invoke-static {v0, v1, v2, v3, v4}, LFormats;->five(IIIII)V
    invoke-interface {p1}, Ljava/lang/Runnable;->run()V
    invoke-virtual/range {v0 .. v10}, LFormats;->eleven(IIIIIIIIII)V
    invoke-super/range {p0 .. p0}, Ljava/lang/Object;->hashCode()I
    invoke-direct/range {p0 .. p0}, LFormats;-><init>()V
    invoke-static/range {v0 .. v4}, LFormats;->five(IIIII)V
    invoke-interface/range {p1 .. p1}, Ljava/lang/Runnable;->run()V
    :try_start
    new-instance v0, Ljava/lang/RuntimeException;
    invoke-direct {v0}, Ljava/lang/RuntimeException;-><init>()V
    throw v0
    :try_end
    .catch Ljava/lang/RuntimeException; {:try_start .. :try_end} :handler
    :handler
    move-exception v0
    return-void
.end method

.method public static five(IIIII)V
    .registers 5
    return-void
.end method

.method public eleven(IIIIIIIIII)V
    .registers 11
    return-void
.end method

.method public abstract noCode()V
.end method
