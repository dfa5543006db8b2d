/* A host library for the loader tests: the allow-list names it. */
int omb_host_answer(void);

int omb_host_answer(void)
{
    return 42;
}
