/*
 * Splits a camera's depth range into cascades and fits a light-space orthographic view around each
 * slice, for cascaded shadow maps. updateFromMainCameraFrustum() computes the splits, cuts the
 * frustum corners into slices and has computeCascadeProjection() turn each slice into a matrix,
 * which also feeds a culling frustum and the GPU block. The shadow-map resolution must be stored
 * before that, since the fitting snaps to its texels. Results gather in the logic state, are
 * copied to a render slot by publishStateForRendering(), and go from there to a frame region
 * through updateVideoMemory().
 */
#include "ViewMatricesCascadedUBO.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	ViewMatricesCascadedUBO::ViewMatricesCascadedUBO (uint32_t cascadeCount, float lambda) noexcept
	{
		// Going through the setters applies the clamps and also replaces the block's default
		// cascade count of 4 with the real one.
		this->setCascadeCount(cascadeCount);
		this->setLambda(lambda);
	}

	ViewMatricesCascadedUBO::~ViewMatricesCascadedUBO ()
	{
		this->destroy();
	}

	void
	ViewMatricesCascadedUBO::setCascadeCount (uint32_t cascadeCount) noexcept
	{
		m_cascadeCount = std::clamp(cascadeCount, 1U, MaxCascadeCount);
		// The block carries its own copy of the count as a float, so the two must change together.
		m_logicState.bufferObject.cascadeProperties[0] = static_cast< float >(m_cascadeCount);
	}

	size_t
	ViewMatricesCascadedUBO::checkedCascade (size_t index) const noexcept
	{
		// The bound is the current cascade count, not MaxCascadeCount: with 2 cascades, index 3
		// falls back to 0 although the array has that slot.
		if ( index >= m_cascadeCount )
		{
			TraceError{TracerTag} << "Cascade index overflow !";

			return 0;
		}

		return index;
	}

	// Blends a logarithmic and a uniform split by lambda. With near 1, far 100, two cascades and
	// lambda 0.5, the first split mixes 10 and 50.5 into 30.25. The last ratio is 1, so both
	// formulas end at the far distance. nearDistance must be above 0, as it is a divisor.
	void
	ViewMatricesCascadedUBO::computeSplitDistances (float nearDistance, float farDistance) noexcept
	{
		auto & splits = m_logicState.bufferObject.cascadeSplitDistances;

		for ( uint32_t cascade = 1; cascade <= m_cascadeCount; ++cascade )
		{
			const auto ratio = static_cast< float >(cascade) / static_cast< float >(m_cascadeCount);
			const auto logarithmic = std::pow(farDistance / nearDistance, ratio) * nearDistance;
			const auto uniform = ratio * (farDistance - nearDistance) + nearDistance;

			splits[cascade - 1] = logarithmic * m_lambda + (1.0F - m_lambda) * uniform;
		}

		// Unused slots get the far distance, so no stale split from a larger cascade count
		// remains.
		std::fill(splits.begin() + m_cascadeCount, splits.end(), farDistance);
	}

	float
	ViewMatricesCascadedUBO::splitDistance (size_t index) const noexcept
	{
		const auto & block = m_logicState.bufferObject;

		return index < m_cascadeCount ? block.cascadeSplitDistances[index] : block.viewProperties[3];
	}

	float
	ViewMatricesCascadedUBO::splitDistance (uint32_t readStateIndex, size_t index) const noexcept
	{
		if ( readStateIndex >= StateCount )
		{
			TraceError{TracerTag} << "Index overflow !";

			return this->splitDistance(index);
		}

		const auto & block = m_renderStates[readStateIndex].bufferObject;

		return index < m_cascadeCount ? block.cascadeSplitDistances[index] : block.viewProperties[3];
	}

	const ViewMatricesInterface::Vector3 &
	ViewMatricesCascadedUBO::lightDirection (uint32_t readStateIndex) const noexcept
	{
		// The method returns a reference, so a bad slot index is answered with the logic state's
		// direction.
		if ( readStateIndex >= StateCount )
		{
			TraceError{TracerTag} << "Index overflow !";

			return m_logicState.lightDirection;
		}

		return m_renderStates[readStateIndex].lightDirection;
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatricesCascadedUBO::cascadeViewProjectionMatrix (size_t index) const noexcept
	{
		return m_logicState.cascadeViewProjectionMatrices[this->checkedCascade(index)];
	}

	const Frustum &
	ViewMatricesCascadedUBO::frustum (size_t index) const noexcept
	{
		return m_logicState.cascadeFrustums[this->checkedCascade(index)];
	}

	const Frustum &
	ViewMatricesCascadedUBO::frustum (uint32_t readStateIndex, size_t index) const noexcept
	{
		// Only the cascade index is checked; readStateIndex must be below StateCount.
		return m_renderStates[readStateIndex].cascadeFrustums[this->checkedCascade(index)];
	}

	float
	ViewMatricesCascadedUBO::getAspectRatio () const noexcept
	{
		return aspectRatioOf(TracerTag, m_logicState.bufferObject.viewProperties);
	}

	float
	ViewMatricesCascadedUBO::fieldOfView () const noexcept
	{
		return fieldOfViewOf(m_logicState.projectionMatrix);
	}

	void
	ViewMatricesCascadedUBO::updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept
	{
		const auto aspectRatio = width / height;
		const auto nearDistance = computeNearPlane(m_nearestObjectDistance, fieldOfView, aspectRatio);

		// On refusal both the projection and the splits keep their earlier values.
		if ( !writeViewSize(TracerTag, m_logicState.bufferObject, width, height, nearDistance, farDistance) )
		{
			return;
		}

		m_logicState.projectionMatrix = singleViewPerspective(fieldOfView, aspectRatio, nearDistance, farDistance);
		this->computeSplitDistances(nearDistance, farDistance);
	}

	void
	ViewMatricesCascadedUBO::updateOrthographicViewProperties (float width, float height, float /*nearDistance*/, float /*farDistance*/) noexcept
	{
		// Written as a negated comparison so that a NaN size is rejected too; a plain "<= 0" test
		// would let it through.
		if ( !(width * height > 0.0F) )
		{
			traceInvalidViewSize(TracerTag, width, height);

			return;
		}

		/* Only the shadow-map resolution, for the texel snapping. */
		m_logicState.bufferObject.viewProperties[0] = width;
		// Slots 2 and 3 hold the camera's near and far distances, which is why the two unnamed
		// parameters are not stored.
		m_logicState.bufferObject.viewProperties[1] = height;
	}

	void
	ViewMatricesCascadedUBO::updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept
	{
		auto & state = m_logicState;

		state.viewMatrix = frame.getViewMatrix();
		state.infinityViewMatrix = state.viewMatrix;
		// Column 3 holds the translation; resetting it leaves the rotation alone, so this matrix
		// ignores where the camera stands.
		state.infinityViewMatrix.setColumn(3, {0.0F, 0.0F, 0.0F, 1.0F});
		state.position = frame.position();
		// Uses the projection as it is now, so updatePerspectiveViewProperties() has to come first
		// for the frustum to match.
		state.mainFrustum.update(state.projectionMatrix * state.viewMatrix);
		writeCoordinates(state.bufferObject, state.position, velocity);
	}

	void
	ViewMatricesCascadedUBO::updateFromMainCameraFrustum (const Vector3 & lightDirection, const std::array< Vector3, 8 > & corners, float nearDistance, float farDistance) noexcept
	{
		auto & state = m_logicState;
		state.bufferObject.viewProperties[2] = nearDistance;
		state.bufferObject.viewProperties[3] = farDistance;
		state.lightDirection = lightDirection;

		// Must run before the loop, which reads the new splits back from the block.
		this->computeSplitDistances(nearDistance, farDistance);

		// farDistance must differ from nearDistance, since the ratios below divide by this range.
		const auto range = farDistance - nearDistance;

		for ( uint32_t cascade = 0; cascade < m_cascadeCount; ++cascade )
		{
			/* The slice of the camera frustum between the previous split and this one. */
			const auto sliceStart = cascade == 0 ? nearDistance : state.bufferObject.cascadeSplitDistances[cascade - 1];
			const auto sliceEnd = state.bufferObject.cascadeSplitDistances[cascade];
			// Turns split distances into fractions of the near-to-far edges. With near 1, far 101
			// and a split at 31, the first slice ends at 0.3 and the next one starts at 0.3, so
			// neighbouring slices meet without a gap.
			const auto startRatio = (sliceStart - nearDistance) / range;
			const auto endRatio = (sliceEnd - nearDistance) / range;

			std::array< Vector3, 8 > slice{};

			for ( size_t corner = 0; corner < 4; ++corner )
			{
				// Corners i and i + 4 must be the two ends of the same frustum edge.
				const auto edge = corners[corner + 4] - corners[corner];

				slice[corner] = corners[corner] + edge * startRatio;
				slice[corner + 4] = corners[corner] + edge * endRatio;
			}

			const auto viewProjection = this->computeCascadeProjection(cascade, lightDirection, slice);

			state.cascadeViewProjectionMatrices[cascade] = viewProjection;
			state.cascadeFrustums[cascade].update(viewProjection);
			std::copy(viewProjection.data(), viewProjection.data() + 16, state.bufferObject.cascadeViewProjectionMatrices[cascade].begin());
		}
	}

	// Wraps the slice in a sphere, snaps its centre to the texel grid, places the light's eye
	// behind it and builds the projection around it. A sphere keeps its size when the camera
	// turns, which a tight box would not. lightDirection should have unit length, because the eye
	// offset is scaled by it.
	ViewMatricesInterface::Matrix4
	ViewMatricesCascadedUBO::computeCascadeProjection (size_t /*cascadeIndex*/, const Vector3 & lightDirection, const std::array< Vector3, 8 > & corners) const noexcept
	{
		/* The bounding sphere of the slice, its radius rounded up to 1/16 so that it changes in steps. */
		Vector3 centre{0.0F, 0.0F, 0.0F};

		for ( const auto & corner : corners )
		{
			centre += corner;
		}

		centre *= 0.125F;

		float radius = 0.0F;

		for ( const auto & corner : corners )
		{
			radius = std::max(radius, (corner - centre).length());
		}

		// For example 10.03 becomes 161 / 16 = 10.0625. Without the steps, tiny rounding
		// differences in the corners would change the texel size from frame to frame.
		radius = std::ceil(radius * 16.0F) * 0.0625F;

		// Stops here when all corners coincide, before the radius is used as a divisor.
		if ( radius <= 0.0F )
		{
			return Matrix4::identity();
		}

		Base::Math::CartesianFrame< float > lightFrame;
		lightFrame.setBackwardVector(-lightDirection);

		/* Snap the centre to whole texels in the light's plane, so that the shadow edges do not crawl. */
		const auto resolution = m_logicState.bufferObject.viewProperties[0];

		if ( resolution <= 0.0F )
		{
			TraceError{TracerTag} << "The cascaded view has no resolution ! Texel snapping is disabled and the shadow edges WILL crawl.";
		}
		else
		{
			// Taken before setPosition() places the frame, so the texel grid does not move along
			// with the cascade.
			const auto lightRotation = lightFrame.getViewMatrix();
			// The sphere's diameter spread over the map's width. A radius of 16 at 1024 texels
			// gives 0.03125, and a light-space x of 1.05 then snaps down to 1.03125. The same
			// texel size serves both axes.
			const auto texel = 2.0F * radius / resolution;
			auto inLight = lightRotation * Base::Math::Vector< 4, float >{centre, 1.0F};

			inLight[0] = std::floor(inLight[0] / texel) * texel;
			inLight[1] = std::floor(inLight[1] / texel) * texel;

			// Back to world space. The light-space depth was left unsnapped, since moving along
			// the light does not shift texels sideways.
			const auto snapped = lightRotation.inverse() * Base::Math::Vector< 4, float >{inLight[0], inLight[1], inLight[2], 1.0F};
			centre = {snapped[0], snapped[1], snapped[2]};
		}

		lightFrame.setPosition(centre - lightDirection * (2.0F * radius));

		/* Orthographic around the sphere, Y down, depth 0 at r in front of the sphere and 1 at its back. */
		constexpr auto Epsilon{1.1920929e-7F};
		auto projection = Matrix4::identity();

		if ( std::abs(2.0F * radius) > Epsilon && std::abs(3.0F * radius) > Epsilon )
		{
			projection = Matrix4::zero();
			projection(0, 0) = 1.0F / radius;
			projection(1, 1) = -1.0F / radius;
			// The eye sits 2r before the centre, so the depth range is 3r long. With a radius of
			// 10, the sphere's front is 10 from the eye and gets depth 1/3, its back is 30 away
			// and gets 1. The stretch ahead of the sphere leaves room for casters outside the
			// slice.
			projection(2, 2) = -1.0F / (3.0F * radius);
			projection(3, 3) = 1.0F;
		}

		return projection * lightFrame.getViewMatrix();
	}

	bool
	ViewMatricesCascadedUBO::create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & /*name*/, uint32_t frameRegionCount) noexcept
	{
		return m_frameRegions.create(TracerTag, {"Unable to get an uniform buffer object for cascaded view region #", "Unable to create the cascaded view descriptor set for region #", "Unable to setup the cascaded view descriptor set for region #"}, layoutManager, descriptorPool, sizeof(CascadedViewBlock), frameRegionCount);
	}

	bool
	ViewMatricesCascadedUBO::updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept
	{
		// Tested before the render state is indexed; on failure nothing is uploaded.
		if ( readStateIndex >= StateCount || m_frameRegions.uniformBufferObject(frameIndex) == nullptr )
		{
			TraceError{TracerTag} << "Index overflow !";

			return false;
		}

		// m_preExposure is handed over separately because the published states do not carry it.
		return m_frameRegions.upload(TracerTag, frameIndex, &m_renderStates[readStateIndex].bufferObject, sizeof(CascadedViewBlock), offsetof(CascadedViewBlock, preExposure), m_preExposure, offsetof(CascadedViewBlock, iblSlotBase));
	}

	void
	ViewMatricesCascadedUBO::setPreExposure (float preExposure) noexcept
	{
		m_preExposure = preExposure;
		// Passes the value to the regions at once, while the member keeps it for later uploads.
		m_frameRegions.patchPreExposure(offsetof(CascadedViewBlock, preExposure), preExposure);
	}

	std::ostream &
	operator<< (std::ostream & out, const ViewMatricesCascadedUBO & viewMatrices)
	{
		const auto & state = viewMatrices.logicState();

		out << "Cascaded View matrices data : \nCascade count: " << viewMatrices.cascadeCount() << "\nLambda: " << viewMatrices.lambda() <<
			"\nWorld position " << state.position << "\nProjection " << state.projectionMatrix << "View " << state.viewMatrix << "Infinity view " << state.infinityViewMatrix << "Split distances: [";

		// Stops at the cascade count, as the remaining slots just repeat the far distance.
		for ( uint32_t cascade = 0; cascade < viewMatrices.cascadeCount(); ++cascade )
		{
			out << (cascade > 0 ? ", " : "") << state.bufferObject.cascadeSplitDistances[cascade];
		}

		out << "]\n";

		for ( uint32_t cascade = 0; cascade < viewMatrices.cascadeCount(); ++cascade )
		{
			out << "Cascade " << cascade << " VP matrix: " << state.cascadeViewProjectionMatrices[cascade];
		}

		out << "Buffer data for GPU : \n";
		ViewMatricesInterface::printBlock(out, &state.bufferObject, sizeof(CascadedViewBlock));

		return out;
	}

	std::string
	to_string (const ViewMatricesCascadedUBO & viewMatrices)
	{
		std::ostringstream output;
		output << viewMatrices;

		return output.str();
	}
}
