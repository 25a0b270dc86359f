#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Ovl::Scenes::RenderListRules
{
	/** @brief The bounds of the level of detail the distance chooses: levels 0 to 3. */
	static constexpr uint32_t LastDistanceLevel{3};

	/** @brief The most a state key's distance field holds (65.535 m in millimetres). */
	static constexpr uint64_t StateKeyDistanceLimit{0xFFFF};

	/** @brief The bits of the 16-bit state word of a state key. */
	static constexpr uint16_t StateModelVertexBuffer{0x0010};
	static constexpr uint16_t StateLighting{0x0008};
	static constexpr uint16_t StateDisableDepthTest{0x0004};
	static constexpr uint16_t StateDisableDepthWrite{0x0002};

	/** @brief The 16-bit state word of an instance: whether it draws through a model vertex buffer, is lit, and draws without depth test or depth write. */
	[[nodiscard]]
	constexpr uint16_t
	stateWord (bool modelVertexBuffer, bool lighting, bool disableDepthTest, bool disableDepthWrite) noexcept
	{
		return static_cast< uint16_t >((modelVertexBuffer ? StateModelVertexBuffer : 0) | (lighting ? StateLighting : 0) | (disableDepthTest ? StateDisableDepthTest : 0) | (disableDepthWrite ? StateDisableDepthWrite : 0));
	}

	/** @brief A distance in millimetres, truncated toward zero; 0 for a negative or undefined distance, saturated at the top. */
	[[nodiscard]]
	constexpr uint64_t
	millimetres (float distance) noexcept
	{
		const double scaled = static_cast< double >(distance) * 1000.0;

		/* Also false for NaN. */
		if ( !(scaled > 0.0) )
		{
			return 0;
		}

		if ( scaled >= 18446744073709549568.0 )
		{
			return std::numeric_limits< uint64_t >::max();
		}

		return static_cast< uint64_t >(scaled);
	}

	/** @brief The key of the opaque, shadow and ray-tracing lists: nearer first. */
	[[nodiscard]]
	constexpr uint64_t
	frontToBackKey (float distance) noexcept
	{
		return millimetres(distance);
	}

	/** @brief The key of the translucent lists: farther first, an item at distance 0 last of all. */
	[[nodiscard]]
	constexpr uint64_t
	backToFrontKey (float distance) noexcept
	{
		return std::numeric_limits< uint64_t >::max() - millimetres(distance);
	}

	/** @brief What a state key is made of. */
	struct StateKeyInputs
	{
		/** @brief The StateXxx bits of the instance. */
		uint16_t stateWord{0};
		/** @brief Whether the layer has a material; without one the material field is 0 and no layout hash is mixed in. */
		bool hasMaterial{false};
		/** @brief The hash of the material's descriptor-set layout. */
		uint64_t layoutHash{0};
		/** @brief The material's identity (its address). */
		uint64_t materialIdentity{0};
		/** @brief The address of the geometry of the item's level. */
		uint64_t geometryIdentity{0};
		float distance{0.0F};
	};

	/**
	 * @brief The key of a state-sorted opaque item: the state word mixed with the layout hash (bits 63-48), the material
	 * (47-32), the geometry (31-16), then the distance in millimetres saturated at 65535 (15-0). Ascending order groups
	 * by render state, material and geometry, and draws each group front to back.
	 */
	[[nodiscard]]
	constexpr uint64_t
	stateKey (const StateKeyInputs & inputs) noexcept
	{
		uint64_t state = inputs.stateWord;
		uint64_t material = 0;

		if ( inputs.hasMaterial )
		{
			state ^= inputs.layoutHash & 0xFFFF;
			material = inputs.materialIdentity & 0xFFFF;
		}

		return (state << 48) | (material << 32) | ((inputs.geometryIdentity & 0xFFFF) << 16) | std::min(millimetres(inputs.distance), StateKeyDistanceLimit);
	}

	/** @brief The key of an item whose instance has no renderable: the distance field alone. */
	[[nodiscard]]
	constexpr uint64_t
	stateKeyWithoutRenderable (float distance) noexcept
	{
		return std::min(millimetres(distance), StateKeyDistanceLimit);
	}

	/**
	 * @brief The level of detail of an item of a radius at a distance: with r = radius ÷ distance ÷ threshold, the
	 * truncated (1 − r) × 4 capped at 3; 0 when r > 0.75, when the radius, the distance or the view distance is not
	 * positive.
	 */
	[[nodiscard]]
	inline uint32_t
	levelOfDetail (float distance, float radius, float viewDistance, float coverageThreshold) noexcept
	{
		if ( !(radius > 0.0F) || !(distance > 0.0F) || !(viewDistance > 0.0F) )
		{
			return 0;
		}

		/* Level k is chosen for r in ((3 − k) ÷ 4, (4 − k) ÷ 4]: comparing 4 × radius with distance × threshold times
		 * 1, 2 and 3 tells the level without the two divisions, a long wait of each item, wherever r lies more than a
		 * thousandth away from a bound (the products then err by far less than that margin). Near a bound, or with a
		 * product out of the normal range, an infinity or a NaN, the divisions decide, as they always would. */
		if ( const float scaled = distance * coverageThreshold, fourRadii = radius * 4.0F; coverageThreshold >= std::numeric_limits< float >::min() && scaled >= std::numeric_limits< float >::min() && scaled <= std::numeric_limits< float >::max() && fourRadii <= std::numeric_limits< float >::max() )
		{
			constexpr float Margin{1.0F / 1024.0F};
			const float above = fourRadii * (1.0F + Margin);
			const float below = fourRadii * (1.0F - Margin);
			const float twice = scaled * 2.0F;
			const float thrice = scaled * 3.0F;

			if ( above < scaled )
			{
				return 3;
			}

			if ( below > scaled && above < twice )
			{
				return 2;
			}

			if ( below > twice && above < thrice )
			{
				return 1;
			}

			if ( below > thrice )
			{
				return 0;
			}
		}

		const float ratio = radius / distance / coverageThreshold;
		const float level = (1.0F - ratio) * 4.0F;

		/* Also false for NaN (a zero threshold gives an infinite ratio, so level 0). */
		if ( !(level > 0.0F) )
		{
			return 0;
		}

		return std::min(static_cast< uint32_t >(std::min(level, 4.0F)), LastDistanceLevel);
	}

	/** @brief A shadow's level: raised by the bias, never above the renderable's last level nor below the chosen one. */
	[[nodiscard]]
	constexpr uint32_t
	biasedShadowLevel (uint32_t level, uint32_t bias, uint32_t levelCount) noexcept
	{
		if ( bias == 0 )
		{
			return level;
		}

		const uint32_t last = levelCount > 0 ? levelCount - 1 : 0;
		const uint32_t raised = bias > std::numeric_limits< uint32_t >::max() - level ? std::numeric_limits< uint32_t >::max() : level + bias;

		return std::max(level, std::min(last, raised));
	}

	/** @brief The statistics row of a level: 0 to 7, a level of 7 or more in row 7. */
	[[nodiscard]]
	constexpr uint32_t
	statisticsRow (uint32_t level) noexcept
	{
		return std::min< uint32_t >(level, 7);
	}
}
