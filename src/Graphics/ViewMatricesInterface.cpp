/*
 * Supplies what the view-matrix classes have in common: projection and frustum arithmetic,
 * defaults for views without history or jitter, and the uniform buffers read by the shaders. The
 * static writers fill a block in ordinary memory; FrameRegions::upload() copies it into the buffer
 * of one frame region and makes that region current. descriptorSet() and patchPreExposure() then
 * act on the current region. A region must have been made by FrameRegions::create() before a block
 * can be uploaded into it.
 */
#include "ViewMatricesInterface.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <numbers>
#include <ostream>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Kept in static storage because the default accessors return references, which must
		// outlive the call.
		const ViewMatricesInterface::Matrix4 IdentityMatrix{};
		const ViewMatricesInterface::Vector2 NoJitter{0.0F, 0.0F};
	}

	ViewMatricesInterface::~ViewMatricesInterface () = default;

	const ViewMatricesInterface::Matrix4 &
	ViewMatricesInterface::previousViewMatrix () const noexcept
	{
		return IdentityMatrix;
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatricesInterface::previousProjectionMatrix () const noexcept
	{
		return IdentityMatrix;
	}

	const ViewMatricesInterface::Vector2 &
	ViewMatricesInterface::projectionJitter () const noexcept
	{
		return NoJitter;
	}

	// A near-plane corner at depth n lies n × sqrt(1 + h² + (aspect × h)²) from the eye, h being
	// the tangent of half the vertical angle; the quotient solves this for n. With distance 1, 90
	// degrees and aspect 1, h is 1 and the result is 1 / sqrt(3), about 0.577.
	float
	ViewMatricesInterface::computeNearPlane (float distance, float fieldOfView, float aspectRatio) noexcept
	{
		const auto halfExtent = std::tan(fieldOfView * std::numbers::pi_v< float > / 180.0F * 0.5F);

		return distance / std::sqrt((aspectRatio * aspectRatio + 1.0F) * halfExtent * halfExtent + 1.0F);
	}

	std::array< ViewMatricesInterface::Vector3, 8 >
	ViewMatricesInterface::computeFrustumCornersWorld (const Matrix4 & inverseViewProjection) noexcept
	{
		// Depth is 0 on the near face and 1 on the far face, matching the matrices built below.
		// The order here is the order of the returned corners.
		constexpr std::array< std::array< float, 3 >, 8 > DeviceCorners{{
			{-1.0F, -1.0F, 0.0F}, {1.0F, -1.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {-1.0F, 1.0F, 0.0F},
			{-1.0F, -1.0F, 1.0F}, {1.0F, -1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}, {-1.0F, 1.0F, 1.0F}
		}};

		std::array< Vector3, 8 > corners{};

		for ( size_t index = 0; index < DeviceCorners.size(); ++index )
		{
			const auto & [x, y, z] = DeviceCorners[index];
			const auto world = inverseViewProjection * Base::Math::Vector< 4, float >{x, y, z, 1.0F};
			// The inverse yields a homogeneous point, so dividing by w gives the position. A zero
			// w is replaced by 1 to avoid a division by zero.
			const auto w = world[3] != 0.0F ? world[3] : 1.0F;

			corners[index] = {world[0] / w, world[1] / w, world[2] / w};
		}

		return corners;
	}

	std::array< ViewMatricesInterface::Vector3, 8 >
	ViewMatricesInterface::getFrustumCornersWorld () const noexcept
	{
		// The view is applied before the projection, so the inverse of the product leads from clip
		// space back to the world. The view matrix must keep its translation, or the corners would
		// be relative to the eye.
		return computeFrustumCornersWorld((this->projectionMatrix() * this->viewMatrix(false, 0)).inverse());
	}

	ViewMatricesInterface::Matrix4
	ViewMatricesInterface::perspectiveMatrix (float cotangent, float aspectRatio, bool flipY, float nearDistance, float farDistance) noexcept
	{
		// A negative far distance counts as 1, a negative near distance as 0.
		const auto far = farDistance >= 0.0F ? farDistance : 1.0F;
		const auto near = std::max(0.0F, nearDistance);

		auto result = Matrix4::zero();
		result(0, 0) = cotangent / aspectRatio;
		result(1, 1) = flipY ? -cotangent : cotangent;
		// Together with w = -z from the next row, this maps the near distance to depth 0 and the
		// far distance to 1. For near 1 and far 3 both depth terms are -1.5: z = -1 gives 0 / 1,
		// and z = -3 gives 3 / 3.
		result(2, 2) = -far / (far - near);
		result(3, 2) = -1.0F;
		result(2, 3) = -(near * far) / (far - near);

		return result;
	}

	ViewMatricesInterface::Matrix4
	ViewMatricesInterface::orthographicMatrix (float volumeWidth, float nearDistance, float farDistance) noexcept
	{
		constexpr auto Epsilon{1.1920929e-7F};

		// A zero width or depth range would divide by zero below.
		if ( std::abs(volumeWidth) <= Epsilon || std::abs(farDistance - nearDistance) <= Epsilon )
		{
			return Matrix4::identity();
		}

		// The width serves both axes, with Y flipped, and w stays 1. For width 10, near 0 and far
		// 100, x = 5 maps to 1 and z = -50 to depth 0.5.
		auto result = Matrix4::zero();
		result(0, 0) = 2.0F / volumeWidth;
		result(1, 1) = -2.0F / volumeWidth;
		result(2, 2) = -1.0F / (farDistance - nearDistance);
		result(2, 3) = -nearDistance / (farDistance - nearDistance);
		result(3, 3) = 1.0F;

		return result;
	}

	float
	ViewMatricesInterface::aspectRatioOf (const char * tracerTag, const std::array< float, 4 > & viewProperties) noexcept
	{
		if ( viewProperties[0] * viewProperties[1] <= 0.0F )
		{
			TraceError{tracerTag} << "View properties for width and height are invalid ! Unable to compute the aspect ratio.";

			return 1.0F;
		}

		return viewProperties[0] / viewProperties[1];
	}

	float
	ViewMatricesInterface::fieldOfViewOf (const Matrix4 & projection) noexcept
	{
		// The element (1, 1) holds the cotangent of half the angle, negated when Y is flipped,
		// hence the absolute value. An element of -1 gives 2 × 45 = 90 degrees.
		return 2.0F * std::atan(1.0F / std::abs(projection(1, 1))) * 57.295776F;
	}

	ViewMatricesInterface::Matrix4
	ViewMatricesInterface::singleViewPerspective (float fieldOfView, float aspectRatio, float nearDistance, float farDistance) noexcept
	{
		/* The cotangent of half the field of view. */
		const auto cotangent = std::tan(fieldOfView * -0.5F * std::numbers::pi_v< float > / 180.0F + std::numbers::pi_v< float > / 2.0F);

		return perspectiveMatrix(cotangent, aspectRatio, true, nearDistance, farDistance);
	}

	void
	ViewMatricesInterface::traceInvalidViewSize (const char * tracerTag, float width, float height) noexcept
	{
		TraceError{tracerTag} << "The view size (" << width << " X " << height << ") is invalid!";
	}

	void
	ViewMatricesInterface::writeProjection (ViewBlock & block, const Matrix4 & projection) noexcept
	{
		std::copy(projection.data(), projection.data() + 16, block.projectionMatrix.begin());
	}

	void
	ViewMatricesInterface::printBlock (std::ostream & out, const void * block, size_t byteCount)
	{
		const auto * bytes = static_cast< const std::byte * >(block);

		// An incomplete last group of four is not printed. A ViewBlock of 160 bytes gives ten
		// lines, where iblSlotBase appears as the float sharing its bits.
		for ( size_t offset = 0; offset + 4 * sizeof(float) <= byteCount; offset += 4 * sizeof(float) )
		{
			std::array< float, 4 > values{};
			std::memcpy(values.data(), bytes + offset, sizeof(values));

			out << '[' << values[0] << ", " << values[1] << ", " << values[2] << ", " << values[3] << "]\n";
		}
	}

	ViewMatricesInterface::FrameRegions::~FrameRegions ()
	{
		this->destroy();
	}

	// Each region gets a host-written buffer of one block, bound at binding 0 of its own
	// descriptor set. Regions are appended, so destroy() comes before a second create(); otherwise
	// the earlier regions keep the low indexes.
	bool
	ViewMatricesInterface::FrameRegions::create (const char * tracerTag, const RegionMessages & messages, Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, uint32_t blockSize, uint32_t frameRegionCount) noexcept
	{
		const auto layout = RenderTarget::Abstract::getDescriptorSetLayout(layoutManager);

		if ( layout == nullptr )
		{
			return false;
		}

		const auto regionCount = std::max(1U, frameRegionCount);

		for ( uint32_t region = 0; region < regionCount; ++region )
		{
			auto uniformBufferObject = std::make_unique< Vulkan::UniformBufferObject >(layoutManager.device(), blockSize, blockSize, true);

			if ( !uniformBufferObject->createOnHardware() )
			{
				TraceError{tracerTag} << messages.bufferFailure << region << " !";

				return false;
			}

			auto descriptorSet = std::make_unique< Vulkan::DescriptorSet >(descriptorPool, layout);

			if ( !descriptorSet->create() )
			{
				TraceError{tracerTag} << messages.setCreationFailure << region << " !";

				return false;
			}

			if ( !descriptorSet->writeUniformBufferObject(0, *uniformBufferObject) )
			{
				TraceError{tracerTag} << messages.setWriteFailure << region << " !";

				return false;
			}

			// Stored only once every step has succeeded, so both vectors keep the same length and
			// one index serves both.
			m_uniformBufferObjects.emplace_back(std::move(uniformBufferObject));
			m_descriptorSets.emplace_back(std::move(descriptorSet));
		}

		return true;
	}

	bool
	ViewMatricesInterface::FrameRegions::upload (const char * tracerTag, uint32_t frameIndex, const void * block, uint32_t blockSize, uint32_t preExposureOffset, float preExposure, uint32_t iblSlotBaseOffset) const noexcept
	{
		if ( frameIndex >= m_uniformBufferObjects.size() )
		{
			TraceError{tracerTag} << "Frame region overflow: asked for region #" << frameIndex << " but only " << m_uniformBufferObjects.size() << " exist !";

			return false;
		}

		// Set before mapping, so the region becomes current even when the mapping fails and false
		// is returned.
		m_currentFrameIndex = frameIndex;

		const auto & buffer = *m_uniformBufferObjects[frameIndex];
		auto * memory = static_cast< std::byte * >(buffer.mapMemory(0, blockSize));

		if ( memory == nullptr )
		{
			return false;
		}

		/* Three image-based lighting slots per frame in flight. */
		const uint32_t iblSlotBase = frameIndex * 3;

		// The whole block goes first, since it would overwrite the two patched values. In a
		// ViewBlock they sit at bytes 140 and 144; frame 2 gets slot base 6.
		std::memcpy(memory, block, blockSize);
		std::memcpy(memory + preExposureOffset, &preExposure, sizeof(preExposure));
		std::memcpy(memory + iblSlotBaseOffset, &iblSlotBase, sizeof(iblSlotBase));

		buffer.unmapMemory(0, blockSize);

		return true;
	}

	void
	ViewMatricesInterface::FrameRegions::patchPreExposure (uint32_t preExposureOffset, float preExposure) const noexcept
	{
		// Before create() or after destroy() there is no region, and the call does nothing.
		if ( m_currentFrameIndex >= m_uniformBufferObjects.size() )
		{
			return;
		}

		const auto & buffer = *m_uniformBufferObjects[m_currentFrameIndex];

		/* Mapped from the start: the allocator maps a whole allocation whatever the offset. */
		const auto mappedSize = preExposureOffset + sizeof(float);

		if ( auto * memory = static_cast< std::byte * >(buffer.mapMemory(0, mappedSize)); memory != nullptr )
		{
			std::memcpy(memory + preExposureOffset, &preExposure, sizeof(preExposure));
			buffer.unmapMemory(0, mappedSize);
		}
	}

	const Vulkan::DescriptorSet *
	ViewMatricesInterface::FrameRegions::descriptorSet () const noexcept
	{
		// destroy() does not reset the current index, so this bounds test is what yields null
		// afterwards.
		return m_currentFrameIndex < m_descriptorSets.size() ? m_descriptorSets[m_currentFrameIndex].get() : nullptr;
	}

	void
	ViewMatricesInterface::FrameRegions::destroy () noexcept
	{
		// The descriptor sets refer to the buffers, so they are released first.
		m_descriptorSets.clear();
		m_uniformBufferObjects.clear();
	}
}
