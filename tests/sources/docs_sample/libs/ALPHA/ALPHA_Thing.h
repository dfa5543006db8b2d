namespace alpha {
struct Thing_t {
    void Run(int count);
};
}  // namespace alpha
