.class public LPayloads;
.super LFormats;

.field private static final TABLE:[I
.field private count:I
.field protected name:Ljava/lang/String;

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, LFormats;-><init>()V
    return-void
.end method

# A packed-switch of 40 targets and a sparse-switch of 25 keys.
.method public static bigSwitch(I)I
    .registers 3
    const/4 v0, 0
    packed-switch p2, :packed
    sparse-switch p2, :sparse
    goto :done
    :p0
    add-int/lit8 v0, v0, 0
    :p1
    add-int/lit8 v0, v0, 1
    :p2
    add-int/lit8 v0, v0, 2
    :p3
    add-int/lit8 v0, v0, 3
    :p4
    add-int/lit8 v0, v0, 4
    :p5
    add-int/lit8 v0, v0, 5
    :p6
    add-int/lit8 v0, v0, 6
    :p7
    add-int/lit8 v0, v0, 7
    :p8
    add-int/lit8 v0, v0, 8
    :p9
    add-int/lit8 v0, v0, 9
    :p10
    add-int/lit8 v0, v0, 10
    :p11
    add-int/lit8 v0, v0, 11
    :p12
    add-int/lit8 v0, v0, 12
    :p13
    add-int/lit8 v0, v0, 13
    :p14
    add-int/lit8 v0, v0, 14
    :p15
    add-int/lit8 v0, v0, 15
    :p16
    add-int/lit8 v0, v0, 16
    :p17
    add-int/lit8 v0, v0, 17
    :p18
    add-int/lit8 v0, v0, 18
    :p19
    add-int/lit8 v0, v0, 19
    :p20
    add-int/lit8 v0, v0, 20
    :p21
    add-int/lit8 v0, v0, 21
    :p22
    add-int/lit8 v0, v0, 22
    :p23
    add-int/lit8 v0, v0, 23
    :p24
    add-int/lit8 v0, v0, 24
    :p25
    add-int/lit8 v0, v0, 25
    :p26
    add-int/lit8 v0, v0, 26
    :p27
    add-int/lit8 v0, v0, 27
    :p28
    add-int/lit8 v0, v0, 28
    :p29
    add-int/lit8 v0, v0, 29
    :p30
    add-int/lit8 v0, v0, 30
    :p31
    add-int/lit8 v0, v0, 31
    :p32
    add-int/lit8 v0, v0, 32
    :p33
    add-int/lit8 v0, v0, 33
    :p34
    add-int/lit8 v0, v0, 34
    :p35
    add-int/lit8 v0, v0, 35
    :p36
    add-int/lit8 v0, v0, 36
    :p37
    add-int/lit8 v0, v0, 37
    :p38
    add-int/lit8 v0, v0, 38
    :p39
    add-int/lit8 v0, v0, 39
    :done
    return v0
    :packed
    .packed-switch -0x5
        :p0
        :p1
        :p2
        :p3
        :p4
        :p5
        :p6
        :p7
        :p8
        :p9
        :p10
        :p11
        :p12
        :p13
        :p14
        :p15
        :p16
        :p17
        :p18
        :p19
        :p20
        :p21
        :p22
        :p23
        :p24
        :p25
        :p26
        :p27
        :p28
        :p29
        :p30
        :p31
        :p32
        :p33
        :p34
        :p35
        :p36
        :p37
        :p38
        :p39
    .end packed-switch
    :sparse
    .sparse-switch
        -0x7 -> :p0
        0x3e1 -> :p1
        0xf99 -> :p2
        0x2321 -> :p3
        0x3e79 -> :p4
        0x61a1 -> :p5
        0x8c99 -> :p6
        0xbf61 -> :p7
        0xf9f9 -> :p8
        0x13c61 -> :p9
        0x18699 -> :p10
        0x1d8a1 -> :p11
        0x23279 -> :p12
        0x29421 -> :p13
        0x2fd99 -> :p14
        0x36ee1 -> :p15
        0x3e7f9 -> :p16
        0x468e1 -> :p17
        0x4f199 -> :p18
        0x58221 -> :p19
        0x61a79 -> :p20
        0x6baa1 -> :p21
        0x76299 -> :p22
        0x81261 -> :p23
        0x8c9f9 -> :p24
    .end sparse-switch
.end method

# Array data of every element width, odd byte counts and an empty one.
.method public static arrays()V
    .registers 4
    const/16 v0, 9
    new-array v1, v0, [B
    fill-array-data v1, :b7
    new-array v1, v0, [S
    fill-array-data v1, :s3
    new-array v1, v0, [I
    fill-array-data v1, :i0
    new-array v1, v0, [J
    fill-array-data v1, :j3
    new-array v1, v0, [B
    fill-array-data v1, :b1
    return-void
    :b7
    .array-data 1
        0x0t
        0x1t
        0x2t
        0x3t
        0x4t
        0x5t
        0x6t
    .end array-data
    :s3
    .array-data 2
        0x0s
        0x1s
        0x2s
    .end array-data
    :i0
    .array-data 4
    .end array-data
    :j3
    .array-data 8
        0x0L
        0x1L
        0x2L
    .end array-data
    :b1
    .array-data 1
        0x7ft
    .end array-data
.end method

# A long method with a realistic mix.
.method public work(Ljava/lang/String;I)I
    .registers 8
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 1
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip0
    aget v3, v2, v0
    :skip0
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 2
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip1
    aget v3, v2, v0
    :skip1
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 3
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip2
    aget v3, v2, v0
    :skip2
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 4
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip3
    aget v3, v2, v0
    :skip3
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 5
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip4
    aget v3, v2, v0
    :skip4
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 6
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip5
    aget v3, v2, v0
    :skip5
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 7
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip6
    aget v3, v2, v0
    :skip6
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 8
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip7
    aget v3, v2, v0
    :skip7
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 9
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip8
    aget v3, v2, v0
    :skip8
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 10
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip9
    aget v3, v2, v0
    :skip9
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 11
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip10
    aget v3, v2, v0
    :skip10
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 12
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip11
    aget v3, v2, v0
    :skip11
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 13
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip12
    aget v3, v2, v0
    :skip12
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 14
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip13
    aget v3, v2, v0
    :skip13
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 15
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip14
    aget v3, v2, v0
    :skip14
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 16
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip15
    aget v3, v2, v0
    :skip15
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 17
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip16
    aget v3, v2, v0
    :skip16
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 18
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip17
    aget v3, v2, v0
    :skip17
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 19
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip18
    aget v3, v2, v0
    :skip18
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 20
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip19
    aget v3, v2, v0
    :skip19
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 21
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip20
    aget v3, v2, v0
    :skip20
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 22
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip21
    aget v3, v2, v0
    :skip21
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 23
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip22
    aget v3, v2, v0
    :skip22
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 24
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip23
    aget v3, v2, v0
    :skip23
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 25
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip24
    aget v3, v2, v0
    :skip24
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 26
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip25
    aget v3, v2, v0
    :skip25
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 27
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip26
    aget v3, v2, v0
    :skip26
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 28
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip27
    aget v3, v2, v0
    :skip27
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 29
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip28
    aget v3, v2, v0
    :skip28
    iget v0, p0, LPayloads;->count:I
    add-int/2addr v0, p2
    iput v0, p0, LPayloads;->count:I
    invoke-virtual {p1}, Ljava/lang/String;->length()I
    move-result v1
    mul-int/lit8 v1, v1, 30
    sget-object v2, LPayloads;->TABLE:[I
    if-eqz v2, :skip29
    aget v3, v2, v0
    :skip29
    return v1
.end method

.method static constructor <clinit>()V
    .registers 1
    const/4 v0, 2
    new-array v0, v0, [I
    sput-object v0, LPayloads;->TABLE:[I
    return-void
.end method

