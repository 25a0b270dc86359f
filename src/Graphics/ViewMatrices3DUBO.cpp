/*
 * Computes the six face views of a cubemap around one position and hands them to the GPU as a
 * single uniform block. The update methods write to the logic state, publishStateForRendering()
 * copies that state into a render slot, and updateVideoMemory() uploads a slot to one frame
 * region. The projection has to be set before updateViewCoordinates(), which multiplies it into
 * the face frustums. Pre-exposure lives outside the states and reaches the regions on its own
 * path.
 */
#include "ViewMatrices3DUBO.hpp"

#include <cmath>
#include <numbers>
#include <ostream>
#include <sstream>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = ViewMatricesInterface::Vector3;
	}

	// Entries are looked up by CubemapFace value, so their order must follow that enumeration. The
	// Y faces take a Z axis as up, because an up vector along Y would be parallel to their line of
	// sight and leave the rotation undefined.
	const std::array< ViewMatricesInterface::Matrix4, 6 > ViewMatrices3DUBO::CubemapOrientation{
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}),
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}),
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}),
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, -1.0F}),
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, -1.0F, 0.0F}),
		Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, -1.0F, 0.0F})
	};

	ViewMatrices3DUBO::~ViewMatrices3DUBO ()
	{
		this->destroy();
	}

	size_t
	ViewMatrices3DUBO::checkedFace (size_t index) const noexcept
	{
		// Callers return a reference into a six-element array, so a bad index still has to yield a
		// valid slot.
		if ( index >= CubemapFaceIndexes.size() )
		{
			TraceError{TracerTag} << "Index overflow !";

			return 0;
		}

		return CubemapFaceIndexes[index];
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatrices3DUBO::viewMatrix (bool infinity, size_t index) const noexcept
	{
		const auto face = this->checkedFace(index);

		return infinity ? m_logicState.infinityViewMatrices[face] : m_logicState.viewMatrices[face];
	}

	const ViewMatricesInterface::Matrix4 &
	ViewMatrices3DUBO::viewMatrix (uint32_t readStateIndex, bool infinity, size_t index) const noexcept
	{
		// Neither index is checked here: readStateIndex must be below StateCount and index below
		// 6.
		const auto & state = m_renderStates[readStateIndex];

		return infinity ? state.infinityViewMatrices[index] : state.viewMatrices[index];
	}

	const Frustum &
	ViewMatrices3DUBO::frustum (size_t index) const noexcept
	{
		return m_logicState.frustums[this->checkedFace(index)];
	}

	void
	ViewMatrices3DUBO::updatePerspectiveViewProperties (float width, float height, float /*fieldOfView*/, float farDistance) noexcept
	{
		const auto nearDistance = computeNearPlane(m_nearestObjectDistance, 90.0F, 1.0F);

		// On refusal the previous projection stays in place.
		if ( !writeViewSize(TracerTag, m_logicState.bufferObject.view, width, height, nearDistance, farDistance) )
		{
			return;
		}

		/* The faces are upright in their own look-at frames: no Y flip. */
		m_logicState.projectionMatrix = perspectiveMatrix(std::tan(std::numbers::pi_v< float > / 4.0F), 1.0F, false, nearDistance, farDistance);
		// The face frustums keep the old projection until updateViewCoordinates() runs again.
		writeProjection(m_logicState.bufferObject.view, m_logicState.projectionMatrix);
	}

	void
	ViewMatrices3DUBO::updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept
	{
		if ( !writeViewSize(TracerTag, m_logicState.bufferObject.view, width, height, nearDistance, farDistance) )
		{
			return;
		}

		// The first argument comes from the far distance, not from width or height: a far distance
		// of 50 gives 100.
		m_logicState.projectionMatrix = orthographicMatrix(2.0F * farDistance, nearDistance, farDistance);
		writeProjection(m_logicState.bufferObject.view, m_logicState.projectionMatrix);
	}

	void
	ViewMatrices3DUBO::updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept
	{
		auto & state = m_logicState;
		state.position = frame.position();

		// Moves the eye to the origin, where the CubemapOrientation rotations expect it. With the
		// eye at (2, 0, 0), a point at (5, 0, 0) becomes (3, 0, 0) before the face rotation.
		const auto toEye = Matrix4::translation(-state.position);

		for ( const auto face : CubemapFaceIndexes )
		{
			/* Unlike a single view, each face keeps its translation in the "infinity" matrix too. */
			state.viewMatrices[face] = CubemapOrientation[face] * toEye;
			state.infinityViewMatrices[face] = state.viewMatrices[face];
			state.frustums[face].update(state.projectionMatrix * state.viewMatrices[face]);
			std::copy(state.viewMatrices[face].data(), state.viewMatrices[face].data() + 16, state.bufferObject.faceViewMatrices[face].begin());
		}

		writeCoordinates(state.bufferObject.view, state.position, velocity);
	}

	bool
	ViewMatrices3DUBO::create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & /*name*/, uint32_t frameRegionCount) noexcept
	{
		return m_frameRegions.create(TracerTag, {"Unable to get an uniform buffer object for the cubemap view region #", "Unable to set up the cubemap view descriptor set for region #", "Unable to set up the cubemap view descriptor set for region #"}, layoutManager, descriptorPool, sizeof(CubemapViewBlock), frameRegionCount);
	}

	bool
	ViewMatrices3DUBO::updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept
	{
		// The pre-exposure is passed beside the block because m_preExposure is not part of
		// DataState, so publishing does not carry it. Both offsets add the position of the nested
		// view block, 384, to the field's own offset.
		return m_frameRegions.upload(TracerTag, frameIndex, &m_renderStates[readStateIndex].bufferObject, sizeof(CubemapViewBlock), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, preExposure), m_preExposure, offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, iblSlotBase));
	}

	void
	ViewMatrices3DUBO::setPreExposure (float preExposure) noexcept
	{
		m_preExposure = preExposure;
		// The member serves later uploads; this call passes the new value to the regions without
		// waiting for one.
		m_frameRegions.patchPreExposure(offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, preExposure), preExposure);
	}

	std::ostream &
	operator<< (std::ostream & out, const ViewMatrices3DUBO & viewMatrices)
	{
		const auto & state = viewMatrices.logicState();

		out << "3D View matrices data : \nWorld position " << state.position << "\nProjection " << state.projectionMatrix;

		for ( size_t face = 0; face < 6; ++face )
		{
			out << "Face #" << face << "\n\tView " << state.viewMatrices[face] << "\tInfinity view " << state.infinityViewMatrices[face] << '\t' << state.frustums[face];
		}

		out << "Buffer data for GPU : \n";
		// This dumps the logic state's block. setPreExposure() does not write there, so the dump
		// need not show the value of m_preExposure.
		ViewMatricesInterface::printBlock(out, &state.bufferObject, sizeof(CubemapViewBlock));

		return out;
	}

	std::string
	to_string (const ViewMatrices3DUBO & viewMatrices)
	{
		std::ostringstream output;
		output << viewMatrices;

		return output.str();
	}
}
