/*
 * Holds a cloud's look, size and shape texture, and gives the renderer stable copies of the first
 * two. Setters change the current values under the mutex, publishStateForRendering() copies them
 * into one render-state slot, and the ForRendering readers take them from there. The shape needs a
 * bindless slot, which may not be obtainable when the cloud enters the scene, so processLogics()
 * keeps asking until registerShape() gets one or is refused. destroyFromHardware() ends this cycle
 * and resets it for a later entry.
 */
#include "CloudVolume.hpp"

#include <cmath>

#include "Base/Contract.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CloudShapeResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		[[nodiscard]]
		bool
		isFinite (const CloudVolume::Vector3 & vector) noexcept
		{
			return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
		}

		void
		checkSlot (uint32_t slot) noexcept
		{
			if ( slot >= RenderStateSlotCount )
			{
				Base::abortOnContractViolation(CloudVolume::ClassId, "A cloud volume's state lives in one of the three render-state slots (0 to 2) !");
			}
		}
	}

	bool
	CloudVolume::Look::isFinite () const noexcept
	{
		return std::isfinite(opticalThickness) && std::isfinite(erosion) && std::isfinite(detailFrequency) && std::isfinite(boilingSpeed) && std::isfinite(skyTint) &&
			std::isfinite(scatteringAlbedo.red()) && std::isfinite(scatteringAlbedo.green()) && std::isfinite(scatteringAlbedo.blue()) && std::isfinite(scatteringAlbedo.alpha());
	}

	CloudVolume::CloudVolume (std::string name, AbstractEntity & parentEntity, std::shared_ptr< Graphics::CloudShapeResource > shape, const Vector3 & halfExtents) noexcept
		: Abstract{std::move(name), parentEntity}, m_shape{std::move(shape)}
	{
		this->setHalfExtents(halfExtents);

		// Fills every slot, so a read before the first publication finds the constructed size.
		m_publishedHalfExtents.fill(m_halfExtents);
	}

	CloudVolume::Look
	CloudVolume::look () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_look;
	}

	void
	CloudVolume::setLook (const Look & look) noexcept
	{
		// One non-finite field rejects the whole look, and the previous one stays in force.
		if ( !look.isFinite() )
		{
			this->traceNonFiniteValue("setLook");

			return;
		}

		const Base::MutexLock lock{m_mutex};

		m_look = look;
	}

	CloudVolume::Vector3
	CloudVolume::halfExtents () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_halfExtents;
	}

	void
	CloudVolume::setHalfExtents (const Vector3 & halfExtents) noexcept
	{
		if ( !isFinite(halfExtents) )
		{
			this->traceNonFiniteValue("setHalfExtents");

			return;
		}

		const Base::MutexLock lock{m_mutex};

		m_halfExtents = halfExtents;
	}

	bool
	CloudVolume::createOnHardware (Scene & scene) noexcept
	{
		// Set even if the registration below fails, since processLogics() retries only while this
		// flag is up.
		m_inScene.store(true);

		return this->registerShape(scene);
	}

	bool
	CloudVolume::registerShape (Scene & scene) noexcept
	{
		if ( m_shapeSlot.load() != NoShapeSlot )
		{
			return true;
		}

		// A refusal is remembered, so a full array is reported once and not on each logic cycle;
		// only destroyFromHardware() clears it.
		if ( m_shape == nullptr || m_slotRefused.load() )
		{
			return false;
		}

		if ( !scene.renderer().bindlessTextureManager().usable() )
		{
			if ( scene.cloudSet().claimNoTableNotice() )
			{
				TraceWarning{ClassId} << "The bindless texture table is not available on this device: the cloud shapes get no slot, cloud volumes are not drawn (cloud '" << this->name() << "' first).";
			}

			return false;
		}

		/* Still loading, or not on the GPU yet: a later logic cycle asks again. */
		if ( !m_shape->isCreated() )
		{
			return false;
		}

		const auto slot = scene.bindlessTextureSet().registerTexture3D(m_shape);

		if ( slot == BindlessTextureSet::NoIndex )
		{
			m_slotRefused.store(true);

			TraceError{ClassId} << "The bindless 3D array is full: the cloud '" << this->name() << "' gets no shape slot and is not drawn.";

			return false;
		}

		m_shapeSlot.store(slot);

		return true;
	}

	void
	CloudVolume::destroyFromHardware (Scene & scene) noexcept
	{
		m_inScene.store(false);
		// Lets the cloud ask for a slot again if it is put back into a scene.
		m_slotRefused.store(false);

		// Reading and emptying the slot in one atomic step means a second call, or a cloud that
		// never got a slot, returns here without unregistering anything.
		if ( m_shapeSlot.exchange(NoShapeSlot) == NoShapeSlot )
		{
			return;
		}

		/* The bindless set keeps one index per texture: clouds that share a shape share its slot. */
		if ( !scene.cloudSet().holdsShape(m_shape.get()) )
		{
			scene.bindlessTextureSet().unregisterTexture3D(m_shape.get());
		}
	}

	void
	CloudVolume::processLogics (Scene & scene) noexcept
	{
		if ( m_inScene.load() && m_shapeSlot.load() == NoShapeSlot )
		{
			static_cast< void >(this->registerShape(scene));
		}
	}

	void
	CloudVolume::publishStateForRendering (uint32_t slot) noexcept
	{
		checkSlot(slot);

		// One lock covers both copies, so no setter can slip in between them.
		const Base::MutexLock lock{m_mutex};

		m_publishedLooks[slot] = m_look;
		m_publishedHalfExtents[slot] = m_halfExtents;
	}

	const CloudVolume::Look &
	CloudVolume::lookForRendering (uint32_t slot) const noexcept
	{
		checkSlot(slot);

		// Returned by reference and without the lock: the slot must not be published again while a
		// reader still uses it.
		return m_publishedLooks[slot];
	}

	const CloudVolume::Vector3 &
	CloudVolume::halfExtentsForRendering (uint32_t slot) const noexcept
	{
		checkSlot(slot);

		return m_publishedHalfExtents[slot];
	}

	Base::Math::CartesianFrame< float >
	CloudVolume::worldFrameForRendering (uint32_t slot) const noexcept
	{
		// The frame is the entity's own state for the same slot, so use one slot index for frame,
		// look and size.
		return this->parentEntity().getWorldCoordinatesStateForRendering(slot);
	}
}
