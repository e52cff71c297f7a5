// Replaced as the stand-in sources land.
