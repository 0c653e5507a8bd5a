.class public LTop;
.super Ljava/lang/Object;
