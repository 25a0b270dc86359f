/*
 * Checks that the C++ light records, once written as raw bytes, match the uniform blocks the
 * shaders declare. distinctRecord() fills a record with recognisable values, writeInto() turns it
 * into bytes, and the table of recordCases() pairs each GLSL member name with the record field it
 * must hold. The offsets come from the reflected blocks, not from the C++ structures, so a field
 * moved on one side alone shows up. The other tests cover the index members of fresh records and
 * the handling of buffer sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Scenes/Component/LightUniformRecords.hpp"
#include "Scenes/Component/LightBlocksGLSL.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Tests::LightBlockMember;

		/* Every float slot of the record gets its own value, so a member written at another member's place shows. */
		template< typename record_t >
		record_t
		distinctRecord ()
		{
			// Sized from the record itself, because std::bit_cast needs both types to have the
			// same size: a 64-byte record gives 16 floats.
			std::array< float, sizeof(record_t) / sizeof(float) > values{};

			for ( size_t index = 0; index < values.size(); ++index )
			{
				// The values run 1.0, 1.5, 2.0 and so on, all exact in a float and none zero, so
				// two slots cannot compare equal by rounding and a slot left at zero is noticed.
				values[index] = 1.0F + static_cast< float >(index) * 0.5F;
			}

			return std::bit_cast< record_t >(values);
		}

		// Takes the field by reference so that the address passed on lies in the caller's record,
		// not in a temporary; the size follows from the field's type, so arrays and matrices are
		// covered whole.
		template< typename value_t >
		LightBlockMember
		member (const char * name, const value_t & value)
		{
			return Tests::lightBlockMember(name, &value, sizeof(value_t));
		}

		// One row of the table: the block's GLSL name, the record size expected in bytes, and the
		// function that produces both the written bytes and the expected members.
		struct RecordCase
		{
			const char * block;
			size_t bytes;
			/* Writes the record through writeUniformRecord and lists what each GLSL member must hold. */
			std::function< std::vector< LightBlockMember > (std::vector< std::byte > & written) > write;
		};

		// Resizes the buffer to exactly one record and fills it with 0xCD first, so a byte the
		// write skips keeps a pattern instead of a plausible zero. It also discards whatever an
		// earlier record left there.
		template< typename record_t >
		bool
		writeInto (const record_t & record, std::vector< std::byte > & written)
		{
			written.assign(sizeof(record_t), std::byte{0xCD});

			return writeUniformRecord(record, written);
		}

		std::vector< RecordCase >
		recordCases ()
		{
			// A field added to a record and its block needs a member() entry here as well,
			// otherwise the count comparison in the offsets test fails.
			return {
				{"DirectionalLight", 208, [] (std::vector< std::byte > & written) {
					// Static because member() passes on addresses inside the record, and the list
					// is used after this lambda has returned.
					static const auto record = distinctRecord< DirectionalLightRecord >();
					// EXPECT rather than ASSERT: a fatal assertion returns without a value, which
					// a function returning a vector cannot do.
					EXPECT_TRUE(writeInto(record, written));
					return std::vector< LightBlockMember >{
						member("color", record.color), member("directionWorldSpace", record.directionWorldSpace), member("intensity", record.intensity),
						member("colorProjectionIndex", record.colorProjectionIndex), member("colorProjectionBoost", record.colorProjectionBoost),
						member("viewProjectionMatrix", record.viewProjectionMatrix), member("pcfRadius", record.pcfRadius), member("shadowBias", record.shadowBias),
						member("cloudShadowMatrix", record.cloudShadowMatrix), member("cloudShadowIndex", record.cloudShadowIndex)};
				}},
				{"DirectionalLightCSM", 416, [] (std::vector< std::byte > & written) {
					static const auto record = distinctRecord< DirectionalLightCSMRecord >();
					EXPECT_TRUE(writeInto(record, written));
					return std::vector< LightBlockMember >{
						member("cascadeViewProjectionMatrices", record.cascadeViewProjectionMatrices), member("cascadeSplitDistances", record.cascadeSplitDistances),
						member("cascadeCount", record.cascadeCount), member("shadowBias", record.shadowBias), member("color", record.color),
						member("directionWorldSpace", record.directionWorldSpace), member("intensity", record.intensity),
						member("cloudShadowMatrix", record.cloudShadowMatrix), member("cloudShadowIndex", record.cloudShadowIndex)};
				}},
				{"PointLight", 64, [] (std::vector< std::byte > & written) {
					static const auto record = distinctRecord< PointLightRecord >();
					EXPECT_TRUE(writeInto(record, written));
					return std::vector< LightBlockMember >{
						member("color", record.color), member("positionWorldSpace", record.positionWorldSpace), member("intensity", record.intensity),
						member("radius", record.radius), member("pcfRadius", record.pcfRadius), member("shadowBias", record.shadowBias),
						member("colorProjectionIndex", record.colorProjectionIndex), member("colorProjectionFrameIndex", record.colorProjectionFrameIndex),
						member("colorProjectionBoost", record.colorProjectionBoost)};
				}},
				{"SpotLight", 144, [] (std::vector< std::byte > & written) {
					static const auto record = distinctRecord< SpotLightRecord >();
					EXPECT_TRUE(writeInto(record, written));
					return std::vector< LightBlockMember >{
						member("color", record.color), member("positionWorldSpace", record.positionWorldSpace), member("directionWorldSpace", record.directionWorldSpace),
						member("intensity", record.intensity), member("radius", record.radius), member("innerCosAngle", record.innerCosAngle),
						member("outerCosAngle", record.outerCosAngle), member("viewProjectionMatrix", record.viewProjectionMatrix),
						member("pcfRadius", record.pcfRadius), member("shadowBias", record.shadowBias),
						member("colorProjectionIndex", record.colorProjectionIndex), member("colorProjectionBoost", record.colorProjectionBoost)};
				}},
				{"LineLight", 176, [] (std::vector< std::byte > & written) {
					static const auto record = distinctRecord< LineLightRecord >();
					EXPECT_TRUE(writeInto(record, written));
					return std::vector< LightBlockMember >{
						member("color", record.color), member("intensity", record.intensity), member("radius", record.radius),
						member("tubeRadius", record.tubeRadius), member("pointCount", record.pointCount), member("points", record.points)};
				}}};
		}

		/* Every member of the five blocks sits where glslang's std140 reflection puts it, and each record has its block's padded size. */
		TEST(LightUniformRecords, MembersLieAtGlslangStd140Offsets)
		{
			const auto & blocks = Tests::reflectedLightBlocks();

			for ( const auto & recordCase : recordCases() )
			{
				// Names the block in the failure messages, since the same assertions run for each
				// row.
				SCOPED_TRACE(recordCase.block);
				ASSERT_EQ(blocks.count(recordCase.block), 1U);
				const auto & block = blocks.at(recordCase.block);
				/* glslang's size ends at the last member; a record, like a std140 structure, pads to a multiple of 16 bytes. */
				ASSERT_GT(block.size, 0);
				// Rounds up to the next multiple of 16: 56 becomes 71 ÷ 16 = 4 in whole numbers,
				// then 64, while 64 itself stays 64. The check above for a positive size comes
				// first because a negative one would turn huge in the cast.
				EXPECT_EQ((static_cast< size_t >(block.size) + 15U) / 16U * 16U, recordCase.bytes);

				std::vector< std::byte > written;
				// This call fills the buffer as well as listing the members, so it must come
				// before anything reads the bytes.
				const auto members = recordCase.write(written);
				ASSERT_EQ(written.size(), recordCase.bytes);
				/* The table lists every member the block declares. */
				EXPECT_EQ(members.size(), block.offsets.size());

				// Looks up the member by its GLSL name and compares the bytes at the reflected
				// offset with the field's own.
				for ( const auto & expected : members )
				{
					Tests::expectMemberAt(block, written, expected);
				}
			}
		}

		/* A fresh record says "no texture" in every index member: the bits 0xFFFFFFFF, not the float 4294967295. */
		TEST(LightUniformRecords, FreshIndexMembersCarryNoTextureBits)
		{
			const auto & blocks = Tests::reflectedLightBlocks();
			std::vector< std::byte > bytes;

			// Captures the buffer by reference, so each call inspects the record written last: the
			// writes and checks below must stay interleaved. A failed ASSERT in here leaves only
			// the lambda, and the checks after it still run.
			const auto check = [&] (const char * block, const char * name) {
				SCOPED_TRACE(std::string{block} + "." + name);
				ASSERT_EQ(blocks.count(block), 1U);
				Tests::expectIndexBitsAt(blocks.at(block), bytes, name, NoTextureIndex);
			};

			// A default-constructed record, unlike those of distinctRecord(), shows the initial
			// values of the members.
			ASSERT_TRUE(writeInto(DirectionalLightRecord{}, bytes));
			check("DirectionalLight", "colorProjectionIndex");
			check("DirectionalLight", "cloudShadowIndex");
			ASSERT_TRUE(writeInto(DirectionalLightCSMRecord{}, bytes));
			check("DirectionalLightCSM", "cloudShadowIndex");
			ASSERT_TRUE(writeInto(PointLightRecord{}, bytes));
			check("PointLight", "colorProjectionIndex");
			check("PointLight", "colorProjectionFrameIndex");
			ASSERT_TRUE(writeInto(SpotLightRecord{}, bytes));
			check("SpotLight", "colorProjectionIndex");
		}

		/* A buffer one byte short is refused and left untouched. */
		TEST(LightUniformRecords, ShortBufferIsRefusedUntouched)
		{
			// At 143 bytes for a 144-byte record, a partial copy would overwrite some of the 0x5A
			// pattern and be caught by the scan below.
			std::vector< std::byte > buffer(sizeof(SpotLightRecord) - 1, std::byte{0x5A});

			EXPECT_FALSE(writeUniformRecord(SpotLightRecord{}, buffer));
			EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [] (std::byte value) { return value == std::byte{0x5A}; }));

			// A buffer may be larger than the record: of these 160 bytes the last 16 lie past its
			// end.
			std::vector< std::byte > larger(sizeof(SpotLightRecord) + 16, std::byte{0x5A});
			EXPECT_TRUE(writeUniformRecord(SpotLightRecord{}, larger));
			/* Only the record's bytes are written. */
			EXPECT_EQ(larger.back(), std::byte{0x5A});
		}
	}
}
