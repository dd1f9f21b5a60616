// Process entry of the client.
int main(int, char**)
{
    return 0;
}
