// The growable byte ring: growth sizes, wrapping reads and peeks, refused reads and a refused
// reservation that keeps the stored data.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "system/VqLog.h"
#include "memory/VqMemory.h"
#include "memory/VqRingBuffer.h"

using namespace ViRez;

namespace {

// The producer side, as the ring's users do it: reserve, copy in at the write position in up to
// two copies, advance.
void Produce(RING_BUFFER* ring, const std::vector<uint8_t>& bytes)
{
    const int n = static_cast<int>(bytes.size());
    ASSERT_EQ(RingBuffer_Reserve(ring, n), 0);
    const int first = std::min(n, ring->Capacity - ring->WritePosition);
    std::memcpy(ring->Data + ring->WritePosition, bytes.data(), first);
    std::memcpy(ring->Data, bytes.data() + first, n - first);
    ring->WritePosition = (ring->WritePosition + n) % ring->Capacity;
    ring->Stored += n;
}

std::vector<uint8_t> Sequence(int start, int count)
{
    std::vector<uint8_t> bytes(count);
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

class RingBufferTest : public testing::Test {
protected:
    void SetUp() override { RingBuffer_Initialize(&ring_); }
    void TearDown() override { RingBuffer_Terminate(&ring_); }
    RING_BUFFER ring_;
};

TEST_F(RingBufferTest, ReservingInAnEmptyBufferAllocatesTheRequestPlus1000)
{
    EXPECT_EQ(ring_.Data, nullptr);
    EXPECT_EQ(RingBuffer_Reserve(&ring_, 10), 0);
    EXPECT_NE(ring_.Data, nullptr);
    EXPECT_EQ(ring_.Capacity, 1010);
    EXPECT_EQ(RingBuffer_Reserve(&ring_, 1010), 0);  // fits: no new storage
    EXPECT_EQ(ring_.Capacity, 1010);
}

TEST_F(RingBufferTest, GrowingAFullWrappedBufferMovesTheDataToTheStart)
{
    // 100 bytes stored in a 100-byte storage, the oldest at offset 30.
    ring_.Data = static_cast<uint8_t*>(VQ_ALLOC(100));
    for (int i = 0; i < 100; ++i) ring_.Data[(30 + i) % 100] = static_cast<uint8_t>(i);
    ring_.Capacity = 100;
    ring_.Stored = 100;
    ring_.ReadPosition = 30;
    ring_.WritePosition = 30;

    EXPECT_EQ(RingBuffer_Reserve(&ring_, 1), 0);
    EXPECT_EQ(ring_.Capacity, 1151);  // 100 * 3 / 2 + 1 + 1000
    EXPECT_EQ(ring_.ReadPosition, 0);
    EXPECT_EQ(ring_.WritePosition, 100);
    EXPECT_EQ(std::vector<uint8_t>(ring_.Data, ring_.Data + 100), Sequence(0, 100));
}

TEST_F(RingBufferTest, WrappingPeekAndReadReturnTheBytesInOrder)
{
    // One stream of bytes: produced from the front, consumed in order.
    const std::vector<uint8_t> stream = Sequence(0, 2200);
    auto slice = [&](int from, int count) { return std::vector<uint8_t>(stream.begin() + from, stream.begin() + from + count); };

    Produce(&ring_, slice(0, 1000));
    ASSERT_EQ(ring_.Capacity, 2000);
    std::vector<uint8_t> out(1250);
    ASSERT_EQ(RingBuffer_Read(&ring_, out.data(), 900, 0), 0);
    Produce(&ring_, slice(1000, 1200));  // 1000 bytes to the end, 200 from the start
    ASSERT_EQ(ring_.Capacity, 2000);
    ASSERT_EQ(ring_.WritePosition, 200);

    const std::vector<uint8_t> expected = slice(900, 1250);  // crosses the end of the storage
    ASSERT_EQ(RingBuffer_Read(&ring_, out.data(), 1250, 1), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring_.ReadPosition, 900);
    EXPECT_EQ(ring_.Stored, 1300);

    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(RingBuffer_Read(&ring_, out.data(), 1250, 0), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring_.ReadPosition, 900 + 1250 - 2000);
    EXPECT_EQ(ring_.Stored, 50);

    out.resize(50);
    ASSERT_EQ(RingBuffer_Read(&ring_, out.data(), 50, 0), 0);
    EXPECT_EQ(out, slice(2150, 50));
    EXPECT_EQ(ring_.Stored, 0);
}

// A negative count is refused like one over what is stored: as a count it would copy a huge size
// and raise the stored count.
TEST_F(RingBufferTest, ReadingMoreThanIsStoredChangesNothing)
{
    Produce(&ring_, Sequence(0, 10));
    const RING_BUFFER before = ring_;
    std::vector<uint8_t> out(11, 0xEE);
    EXPECT_EQ(RingBuffer_Read(&ring_, out.data(), 11, 0), -1);
    EXPECT_EQ(RingBuffer_Read(&ring_, out.data(), -1, 0), -1);
    EXPECT_EQ(RingBuffer_Read(&ring_, out.data(), INT_MIN, 1), -1);
    EXPECT_EQ(std::memcmp(&before, &ring_, sizeof ring_), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(11, 0xEE));
}

// Nothing reserved yet: the capacity is 0, which a read of 0 bytes must not take a position
// modulo.
TEST_F(RingBufferTest, ZeroByteReadsOfAnEmptyBufferSucceed)
{
    uint8_t out = 0;
    EXPECT_EQ(RingBuffer_Read(&ring_, &out, 0, 0), 0);
    EXPECT_EQ(RingBuffer_Read(&ring_, &out, 0, 1), 0);
    EXPECT_EQ(ring_.Capacity, 0);
}

TEST_F(RingBufferTest, ARefusedReservationKeepsTheStoredData)
{
    Produce(&ring_, Sequence(0, 100));
    const RING_BUFFER before = ring_;
    // With the log off the refusal still reports -1 (the log writers return 0 then).
    EnableLogFile(0);
    const int result = RingBuffer_Reserve(&ring_, INT_MAX);  // past the int range
    EnableLogFile(1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::memcmp(&before, &ring_, sizeof ring_), 0);
    std::vector<uint8_t> out(100);
    ASSERT_EQ(RingBuffer_Read(&ring_, out.data(), 100, 0), 0);
    EXPECT_EQ(out, Sequence(0, 100));
}

TEST_F(RingBufferTest, TerminateFreesAndZeroes)
{
    Produce(&ring_, Sequence(0, 10));
    EXPECT_EQ(RingBuffer_Terminate(&ring_), 0);
    const RING_BUFFER empty = {};
    EXPECT_EQ(std::memcmp(&empty, &ring_, sizeof ring_), 0);
}

} // namespace
