/*
 * Edits one logic state on the update side, copies it whole into a render slot when it is
 * published, and serves the rendering side from that slot. The projection and coordinate updates
 * change both the matrices and the GPU block of the logic state, so rendering sees nothing of them
 * until the next publication. updateVideoMemory() then uploads a slot's block to a frame region,
 * and archiveStateAfterRendering() keeps that slot's matrices as the previous frame's. Jitter and
 * pre-exposure stay outside the slots and act without a publication.
 */
#include "ViewMatrices2DUBO.hpp"

#include <cmath>
#include <numbers>
#include <ostream>
#include <sstream>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	ViewMatrices2DUBO::~ViewMatrices2DUBO ()
	{
		this->destroy();
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatrices2DUBO::projectionMatrix (uint32_t readStateIndex) const noexcept
	{
		const auto & projection = m_renderStates[readStateIndex].projectionMatrix;

		// The returned reference is to the slot itself here, but to one shared member when jitter
		// is on: the next jittered call overwrites it, whichever slot it asks for.
		if ( !m_jitterEnabled )
		{
			return projection;
		}

		/* A clip-space translation: rows 0 and 1 gain the jitter times row 3. */
		m_jitteredProjectionMatrix = projection;

		for ( size_t column = 0; column < 4; ++column )
		{
			// Row 3 yields the clip-space w, so the shift survives the perspective divide at any
			// depth: with a jitter of 0.001 and w = 4, x gains 0.004, which divides back to 0.001.
			m_jitteredProjectionMatrix(0, column) += m_projectionJitter[0] * projection(3, column);
			m_jitteredProjectionMatrix(1, column) += m_projectionJitter[1] * projection(3, column);
		}

		return m_jitteredProjectionMatrix;
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatrices2DUBO::viewMatrix (bool infinity, size_t /*index*/) const noexcept
	{
		return infinity ? m_logicState.infinityViewMatrix : m_logicState.viewMatrix;
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatrices2DUBO::viewMatrix (uint32_t readStateIndex, bool infinity, size_t /*index*/) const noexcept
	{
		const auto & state = m_renderStates[readStateIndex];

		return infinity ? state.infinityViewMatrix : state.viewMatrix;
	}

	void
	ViewMatrices2DUBO::setProjectionJitter (const Vector2 & jitter) noexcept
	{
		m_projectionJitter = jitter;
		m_jitterEnabled = true;
	}

	void
	ViewMatrices2DUBO::disableProjectionJitter () noexcept
	{
		// Zeroed as well as switched off, so that projectionJitter() reports no offset.
		m_projectionJitter = {0.0F, 0.0F};
		m_jitterEnabled = false;
	}

	float
	ViewMatrices2DUBO::getAspectRatio () const noexcept
	{
		return aspectRatioOf(TracerTag, m_logicState.bufferObject.viewProperties);
	}

	float
	ViewMatrices2DUBO::fieldOfView () const noexcept
	{
		return fieldOfViewOf(m_logicState.projectionMatrix);
	}

	void
	ViewMatrices2DUBO::updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept
	{
		const auto aspectRatio = width / height;
		const auto nearDistance = computeNearPlane(m_nearestObjectDistance, fieldOfView, aspectRatio);

		if ( !writeViewSize(TracerTag, m_logicState.bufferObject, width, height, nearDistance, farDistance) )
		{
			// A refused size leaves the former projection in place, in the matrix and in the block
			// alike.
			return;
		}

		m_logicState.projectionMatrix = singleViewPerspective(fieldOfView, aspectRatio, nearDistance, farDistance);
		writeProjection(m_logicState.bufferObject, m_logicState.projectionMatrix);
	}

	void
	ViewMatrices2DUBO::updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept
	{
		if ( !writeViewSize(TracerTag, m_logicState.bufferObject, width, height, nearDistance, farDistance) )
		{
			return;
		}

		// The first argument grows with the far distance: a 200 × 100 view with a far distance of
		// 50 gives 2 × 25 × 2 = 100.
		m_logicState.projectionMatrix = orthographicMatrix((width / height) * (0.5F * farDistance) * 2.0F, nearDistance, farDistance);
		writeProjection(m_logicState.bufferObject, m_logicState.projectionMatrix);
	}

	void
	ViewMatrices2DUBO::updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept
	{
		auto & state = m_logicState;

		state.viewMatrix = frame.getViewMatrix();
		state.infinityViewMatrix = state.viewMatrix;
		// Without its translation the view only rotates, so what is drawn with it keeps its
		// distance however far the camera moves.
		state.infinityViewMatrix.setColumn(3, {0.0F, 0.0F, 0.0F, 1.0F});
		state.position = frame.position();
		// The frustum takes the projection as it is now: after a projection change, it follows
		// only at the next call of this method.
		state.frustum.update(state.projectionMatrix * state.viewMatrix);
		writeCoordinates(state.bufferObject, state.position, velocity);
	}

	bool
	ViewMatrices2DUBO::create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & /*name*/, uint32_t frameRegionCount) noexcept
	{
		return m_frameRegions.create(TracerTag, {"Unable to get an uniform buffer object for the close view region #", "Unable to set up the close view descriptor set for region #", "Unable to set up the close view descriptor set for region #"}, layoutManager, descriptorPool, sizeof(ViewBlock), frameRegionCount);
	}

	void
	ViewMatrices2DUBO::archiveStateAfterRendering (uint32_t readStateIndex) noexcept
	{
		const auto & state = m_renderStates[readStateIndex];

		// Must run before the slot is published over. The projection kept is the one without
		// jitter.
		m_previousViewMatrix = state.viewMatrix;
		m_previousInfinityViewMatrix = state.infinityViewMatrix;
		m_previousProjectionMatrix = state.projectionMatrix;
	}

	bool
	ViewMatrices2DUBO::updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept
	{
		// The pre-exposure goes beside the block because setPreExposure() writes it to neither the
		// logic state nor the slots.
		return m_frameRegions.upload(TracerTag, frameIndex, &m_renderStates[readStateIndex].bufferObject, sizeof(ViewBlock), offsetof(ViewBlock, preExposure), m_preExposure, offsetof(ViewBlock, iblSlotBase));
	}

	void
	ViewMatrices2DUBO::setPreExposure (float preExposure) noexcept
	{
		// Kept for the uploads to come, while the patch below hands the value to the frame regions
		// at once.
		m_preExposure = preExposure;
		m_frameRegions.patchPreExposure(offsetof(ViewBlock, preExposure), preExposure);
	}

	std::ostream &
	operator<< (std::ostream & out, const ViewMatrices2DUBO & viewMatrices)
	{
		const auto & state = viewMatrices.logicState();

		out << "2D View matrices data : \nWorld position " << state.position << "\nProjection " << state.projectionMatrix << "View " << state.viewMatrix << "Infinity view " << state.infinityViewMatrix << state.frustum << "Buffer data for GPU : \n";
		ViewMatricesInterface::printBlock(out, &state.bufferObject, sizeof(ViewBlock));

		return out;
	}

	std::string
	to_string (const ViewMatrices2DUBO & viewMatrices)
	{
		std::ostringstream output;
		output << viewMatrices;

		return output.str();
	}
}
