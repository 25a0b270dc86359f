/*
 * Fills one frame's storage buffer with the light records for ray tracing. writeRTLightList()
 * writes the directional lights first, then collectRTLightCandidates() turns the active point,
 * spot and line lights into candidates with a distance, and selectRTLightCandidates() cuts them
 * down to the room left. The candidate list is a member reused from call to call and changed by
 * const methods, so two threads must not write lists of the same set at once. Light values are
 * read for the given slot, while the frame index only picks the buffer.
 */
#include "LightSet.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "Component/DirectionalLight.hpp"
#include "Component/LightUniformRecords.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Graphics/NearestLights.hpp"
#include "Tracer.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

/* The ray-tracing light list: the 128 lights the ray-traced lighting passes read each frame. */

namespace Ovl::Scenes
{
	static_assert(sizeof(LightSet::RTLightRecord) == 64, "The ray-tracing shaders read a light as four vec4.");
	// Records are copied one after the other without padding, so 128 records of 64 bytes must fill
	// exactly the 8192 bytes of the buffer.
	static_assert(LightSet::MaxRTLights * sizeof(LightSet::RTLightRecord) == LightSet::RTLightBufferBytes);

	namespace
	{
		using Point = Base::Math::Vector< 3, float >;

		/** @brief The type word as the shaders read it (a float). */
		[[nodiscard]]
		constexpr float
		typeWord (LightSet::RTLightType type) noexcept
		{
			return static_cast< float >(static_cast< uint32_t >(type));
		}

		/** @brief 1 when the light has a shadow map and casts shadows with it, else 0. */
		[[nodiscard]]
		float
		shadowFlag (const Component::AbstractLightEmitter & light) noexcept
		{
			return light.shadowMap() != nullptr && light.isShadowCastingEnabled() ? 1.0F : 0.0F;
		}

		/** @brief The record a light published for a slot, as its uniform block holds it. */
		template< typename record_t, typename light_t >
		[[nodiscard]]
		record_t
		publishedRecordOf (const light_t & light, uint32_t slot) noexcept
		{
			record_t record{};

			// The call's result is dropped on purpose: the record is value-initialized first, so
			// whatever the light leaves unwritten still has a defined value.
			static_cast< void >(light.writeUniformBlock(slot, std::as_writable_bytes(std::span{&record, 1})));

			return record;
		}

		/** @brief The point of a segment closest to the camera (its start for a zero-length segment). */
		[[nodiscard]]
		Point
		closestPointOfSegment (const Point & camera, const Point & start, const Point & end) noexcept
		{
			const auto segment = end - start;
			const auto lengthSquared = segment.squaredLength();

			// This guards the division below; the negated form sends a NaN length to the start
			// point as well.
			if ( !(lengthSquared > 0.0F) )
			{
				return start;
			}

			// For a segment from (0, 0, 0) to (10, 0, 0) and a camera at (4, 3, 0), the parameter
			// is 40 / 100 = 0.4 and the point (4, 0, 0). A camera at X = 15 gives 1.5, clamped to
			// 1, which is the end point.
			const auto parameter = std::clamp(Point::dotProduct(camera - start, segment) / lengthSquared, 0.0F, 1.0F);

			return start + segment * parameter;
		}
	}

	void
	LightSet::selectRTLightCandidates (std::vector< RTLightCandidate > & candidates, size_t room) noexcept
	{
		candidates.erase(Graphics::keepNearestLights(candidates, room), candidates.end());
	}

	void
	LightSet::collectRTLightCandidates (uint32_t readSlot, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept
	{
		// Clearing keeps the vector's capacity, so later frames with no more candidates than
		// before need no new allocation.
		m_RTLightCandidates.clear();

		// Numbers the candidates in the order of the walk, across all three kinds of light, so
		// that no two share a number even when their distances are equal.
		uint32_t order = 0;

		const auto distanceOf = [&cameraPosition] (const Point & position, float radius) noexcept {
			// Without a camera every candidate gets distance 0, which leaves the order number as
			// the only difference between them for the selection.
			return cameraPosition.has_value() ? Graphics::distanceToReach(*cameraPosition, position, radius) : 0.0F;
		};

		for ( const auto & light : m_pointLights )
		{
			if ( !light->isActiveForRendering(readSlot) )
			{
				continue;
			}

			const auto published = publishedRecordOf< Component::PointLightRecord >(*light, readSlot);
			// The position comes from the published record and not from the light's entity, so the
			// distance is measured from the same point the shaders will read.
			const Point position{published.positionWorldSpace[0], published.positionWorldSpace[1], published.positionWorldSpace[2]};

			auto & candidate = m_RTLightCandidates.emplace_back();
			candidate.record.colorIntensity = {published.color[0], published.color[1], published.color[2], published.intensity};
			candidate.record.positionRadius = {position[0], position[1], position[2], published.radius};
			candidate.record.directionType = {0.0F, 0.0F, 0.0F, typeWord(RTLightType::Point)};
			candidate.record.parameters = {0.0F, 0.0F, shadowFlag(*light), 0.0F};
			candidate.distance = distanceOf(position, published.radius);
			candidate.order = order++;
		}

		for ( const auto & light : m_spotLights )
		{
			if ( !light->isActiveForRendering(readSlot) )
			{
				continue;
			}

			const auto published = publishedRecordOf< Component::SpotLightRecord >(*light, readSlot);
			const Point position{published.positionWorldSpace[0], published.positionWorldSpace[1], published.positionWorldSpace[2]};
			const auto & direction = published.directionWorldSpace;

			auto & candidate = m_RTLightCandidates.emplace_back();
			candidate.record.colorIntensity = {published.color[0], published.color[1], published.color[2], published.intensity};
			candidate.record.positionRadius = {position[0], position[1], position[2], published.radius};
			candidate.record.directionType = {direction[0], direction[1], direction[2], typeWord(RTLightType::Spot)};
			candidate.record.parameters = {published.innerCosAngle, published.outerCosAngle, shadowFlag(*light), 0.0F};
			candidate.distance = distanceOf(position, published.radius);
			candidate.order = order++;
		}

		for ( const auto & light : m_lineLights )
		{
			if ( !light->isActiveForRendering(readSlot) )
			{
				continue;
			}

			const auto line = light->publishedLine(readSlot);

			// A segment needs two points; without this test, a point count of 0 would wrap around
			// in the unsigned subtraction below.
			if ( line.pointCount < 2 )
			{
				continue;
			}

			const auto segments = line.pointCount - 1;

			for ( uint32_t index = 0; index < segments; ++index )
			{
				const auto & start = line.points[index];
				const auto & end = line.points[index + 1];
				const auto vector = end - start;

				// Each segment is a candidate of its own, so a long line light can use several of
				// the places and may be kept only in part.
				auto & candidate = m_RTLightCandidates.emplace_back();
				candidate.record.colorIntensity = {line.color[0], line.color[1], line.color[2], line.intensity};
				candidate.record.positionRadius = {start[0], start[1], start[2], line.radius};
				// The vector is not normalized: added to the start point held in positionRadius,
				// it gives the end of the segment, so its length must be preserved.
				candidate.record.directionType = {vector[0], vector[1], vector[2], typeWord(RTLightType::LineSegment)};
				candidate.record.parameters = {line.tubeRadius, 0.0F, 0.0F, 0.0F};
				// Measured from the closest point of the segment and not from its start, so a long
				// segment that begins far away but passes by the camera still ranks as near.
				candidate.distance = cameraPosition.has_value() ? Graphics::distanceToReach(*cameraPosition, closestPointOfSegment(*cameraPosition, start, end), line.radius) : 0.0F;
				candidate.order = order + index;
			}

			// With order at 5, a line of three points numbers its two segments 5 and 6, and the
			// next light starts at 7.
			order += segments;
		}
	}

	bool
	LightSet::writeRTLightList (uint32_t readSlot, uint32_t frameIndex, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept
	{
		// A set without these buffers has nothing to write, which counts as success; the stored
		// light count is left as it was.
		if ( m_RTLightBuffers.empty() )
		{
			return true;
		}

		if ( frameIndex >= m_RTLightBuffers.size() || m_RTLightBuffers[frameIndex] == nullptr )
		{
			/* Every frame would say it again: the failure is counted each time, the text given once. */
			if ( !std::exchange(m_missingRTLightBufferTraced, true) )
			{
				TraceError{ClassId} << "No RT light SSBO for frame " << frameIndex << " (" << m_RTLightBuffers.size() << " frames in flight) !";
			}

			return false;
		}

		const auto & buffer = *m_RTLightBuffers[frameIndex];

		if ( !buffer.isCreated() )
		{
			return true;
		}

		auto * memory = static_cast< std::byte * >(buffer.mapMemory(0, buffer.bytes()));

		// Leaving here keeps the previous light count, since that is only updated once a list has
		// been written.
		if ( memory == nullptr )
		{
			return false;
		}

		// Serves both as the next write position and as the final number of lights; the lambda
		// below advances it by reference.
		uint32_t count = 0;

		// The lambda does not check the bound itself. The directional loop tests the count before
		// each write, and the candidates are first reduced to the room that is left.
		const auto write = [memory, &count] (const RTLightRecord & record) noexcept {
			std::memcpy(memory + static_cast< size_t >(count) * sizeof(RTLightRecord), &record, sizeof(RTLightRecord));
			++count;
		};

		for ( const auto & light : m_directionalLights )
		{
			// Directional lights are not ranked by distance and take their places first: three
			// active ones leave 125 for all the other kinds.
			if ( count >= MaxRTLights )
			{
				break;
			}

			if ( !light->isActiveForRendering(readSlot) )
			{
				continue;
			}

			const auto color = light->colorForRendering(readSlot);
			const auto direction = light->directionForRendering(readSlot);

			RTLightRecord record;
			record.colorIntensity = {color[0], color[1], color[2], light->intensityForRendering(readSlot)};
			record.directionType = {direction[0], direction[1], direction[2], typeWord(RTLightType::Directional)};
			record.parameters = {0.0F, 0.0F, shadowFlag(*light), 0.0F};
			write(record);
		}

		// When directional lights fill the list, the walk over the other lights is skipped
		// altogether.
		if ( count < MaxRTLights )
		{
			this->collectRTLightCandidates(readSlot, cameraPosition);

			selectRTLightCandidates(m_RTLightCandidates, MaxRTLights - count);

			for ( const auto & candidate : m_RTLightCandidates )
			{
				write(candidate.record);
			}
		}

		buffer.unmapMemory(0, buffer.bytes());

		// Stored only after the records are written and the memory is unmapped, so it describes a
		// complete list.
		m_RTLightCount = count;

		return true;
	}
}
