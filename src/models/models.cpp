// Records read from and written to JSON.
