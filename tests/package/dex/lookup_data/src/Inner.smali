.class Lcom/example/lookup/Catcher$Inner;
.super Ljava/lang/Object;
