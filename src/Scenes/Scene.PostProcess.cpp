#include "Scene.hpp"

#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"

namespace Ovl::Scenes
{
	Graphics::PostProcessStack &
	Scene::requirePostProcessStack ()
	{
		const Base::MutexLock lock{m_postProcessStackMutex};

		if ( m_postProcessStack == nullptr )
		{
			m_postProcessStack = std::make_unique< Graphics::PostProcessStack >();
		}

		return *m_postProcessStack;
	}

	Graphics::PostProcessStack *
	Scene::postProcessStack () const noexcept
	{
		const Base::MutexLock lock{m_postProcessStackMutex};

		return m_postProcessStack.get();
	}

	void
	Scene::setPostProcessStack (std::unique_ptr< Graphics::PostProcessStack > stack)
	{
		std::unique_ptr< Graphics::PostProcessStack > previous;

		{
			const Base::MutexLock lock{m_postProcessStackMutex};

			previous = std::exchange(m_postProcessStack, std::move(stack));
		}

		/* The logics thread no longer reaches it: it goes outside the lock. */
		if ( previous != nullptr )
		{
			previous->destroyAll();
		}
	}

	void
	Scene::updateIBLDiffuseOwnership () noexcept
	{
		bool provided = false;

		{
			const Base::MutexLock lock{m_postProcessStackMutex};

			provided = m_postProcessStack != nullptr && m_postProcessStack->isIndirectDiffuseProvided();
		}

		/* The effect that provides the indirect diffuse light replaces the image-based one. */
		const float weight = provided ? 0.0F : 1.0F;

		if ( weight != m_IBLDiffuseWeight )
		{
			m_IBLDiffuseWeight = weight;

			this->refreshAmbientLightProperties();
		}
	}

	void
	Scene::notePostProcessResize () const noexcept
	{
		const auto mainTarget = m_renderer.mainRenderTarget();

		if ( mainTarget == nullptr )
		{
			return;
		}

		/* The notifying thread may be any: the stack resizes on the rendering thread, at its next frame. */
		const Base::MutexLock lock{m_postProcessStackMutex};

		if ( m_postProcessStack != nullptr )
		{
			m_postProcessStack->requestResize(mainTarget->width(), mainTarget->height());
		}
	}
}
