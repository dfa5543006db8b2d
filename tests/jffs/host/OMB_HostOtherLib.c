/* A host library in the folder that the allow-list does not name. */
int omb_host_other(void);

int omb_host_other(void)
{
    return 7;
}
