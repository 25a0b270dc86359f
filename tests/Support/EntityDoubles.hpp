#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Any.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/ObserverTrait.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Component/Abstract.hpp"

namespace Ovl::Tests
{
	/** @brief A renderable instance that places nothing: what a drawing component hands out. */
	class RenderableInstanceDouble final : public Graphics::RenderableInstance::Abstract
	{
		public:

			[[nodiscard]]
			const Graphics::Renderable::Abstract * renderable () const noexcept override { return nullptr; }

			[[nodiscard]]
			bool useModelVertexBufferObject () const noexcept override { return false; }

			[[nodiscard]] bool useModelUniformBufferObject () const noexcept override { return !false; }
			void pushMatricesForShadowCasting (const Graphics::RenderableInstance::RenderPassContext & /*context*/, const Graphics::RenderableInstance::PushConstantContext & /*pushContext*/, const Frame * /*worldCoordinates*/) const noexcept override { }
			void pushMatricesForRendering (const Graphics::RenderableInstance::RenderPassContext & /*context*/, const Graphics::RenderableInstance::PushConstantContext & /*pushContext*/, const Frame * /*worldCoordinates*/) const noexcept override { }
			[[nodiscard]] uint32_t instanceCount () const noexcept override { return 1; }
			[[nodiscard]] bool isModelMatricesCreated () const noexcept override { return true; }
			void bindInstanceModelLayer (const Vulkan::CommandBuffer & /*commandBuffer*/, uint32_t /*layerIndex*/, uint32_t /*levelOfDetail*/, uint32_t /*frameIndex*/) const noexcept override { }
	};

	/**
	 * @brief A component whose class identity, type name, bounds and logic a test chooses: it stands for a component
	 * class that is not built (a "Camera" double takes the camera's notifications) or for a plain drawing component.
	 * @note Its bounds are set before it is linked, or under the notification they announce; the counters are atomic.
	 */
	class ComponentDouble : public Scenes::Component::Abstract
	{
		public:

			using Box = Base::Math::Space3D::AACuboid< float >;
			using Sphere = Base::Math::Space3D::Sphere< float >;
			using Frame = Base::Math::CartesianFrame< float >;

			ComponentDouble (std::string name, Scenes::AbstractEntity & entity, std::string componentType = "ComponentDouble")
				: Abstract{std::move(name), entity}, m_componentType{std::move(componentType)}, m_classUID{getClassUID(m_componentType)}
			{
			}

			ComponentDouble (const ComponentDouble & copy) = delete;
			ComponentDouble (ComponentDouble && other) = delete;
			ComponentDouble & operator= (const ComponentDouble & copy) = delete;
			ComponentDouble & operator= (ComponentDouble && other) = delete;

			~ComponentDouble () override
			{
				if ( destroyed != nullptr )
				{
					destroyed->store(true);
				}
			}

			/* The identity of the class it stands for; a component all the same. */
			[[nodiscard]]
			uint64_t classUID () const noexcept override { return m_classUID; }

			[[nodiscard]]
			bool is (uint64_t otherUID) const noexcept override { return otherUID == m_classUID || Abstract::is(otherUID); }

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return m_componentType.c_str(); }

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept override { return m_instance; }

			[[nodiscard]]
			Box renderBoundingBox () const noexcept override { return m_renderBox; }

			[[nodiscard]]
			Box localBoundingBox () const noexcept override { return m_localBox.value_or(m_renderBox); }

			[[nodiscard]]
			Sphere localBoundingSphere () const noexcept override { return m_localSphere; }

			void
			processLogics (Scenes::Scene & scene) noexcept override
			{
				logicsCalls.fetch_add(1);

				if ( onLogics )
				{
					onLogics(scene);
				}
			}

			void
			move (const Frame & worldCoordinates) noexcept override
			{
				const std::lock_guard< std::mutex > lock{m_movesMutex};
				m_moves.push_back(worldCoordinates);
			}

			[[nodiscard]]
			bool shouldBeRemoved () const noexcept override { return wantsRemoval.load(); }

			[[nodiscard]]
			bool hasCycleWork () const noexcept override { return cycleWork.load(); }

			void onSuspend () noexcept override { journal("suspend " + this->name()); }

			void onWakeup () noexcept override { journal("wakeup " + this->name()); }

			/** @brief Gives the component a renderable instance and a render box (also its local box). */
			void
			draws (const Box & box)
			{
				m_instance = std::make_shared< RenderableInstanceDouble >();
				m_renderBox = box;
			}

			void setRenderBox (const Box & box) { m_renderBox = box; }
			void setLocalBox (const Box & box) { m_localBox = box; }
			void setLocalSphere (const Sphere & sphere) { m_localSphere = sphere; }

			/** @brief The frames received by move(), in order. */
			[[nodiscard]]
			std::vector< Frame >
			moves () const
			{
				const std::lock_guard< std::mutex > lock{m_movesMutex};

				return m_moves;
			}

			std::function< void (Scenes::Scene &) > onLogics;
			std::function< void (const std::string &) > journal{[] (const std::string &) { }};
			std::atomic_int logicsCalls{0};
			std::atomic_bool wantsRemoval{false};
			/** @brief What hasCycleWork() answers: whether a static entity holding only such components may sleep. */
			std::atomic_bool cycleWork{true};
			/** @brief Set when the component is destroyed. */
			std::shared_ptr< std::atomic_bool > destroyed;

		private:

			std::string m_componentType;
			uint64_t m_classUID;
			std::shared_ptr< Graphics::RenderableInstance::Abstract > m_instance;
			Box m_renderBox{Box::empty()};
			std::optional< Box > m_localBox;
			Sphere m_localSphere{};
			mutable std::mutex m_movesMutex;
			std::vector< Frame > m_moves;
	};

	/**
	 * @brief A concrete entity placed by one frame (its world frame is its local one): moving it moves its components
	 * (onContainerMove); its logic hook answers what the test sets.
	 */
	class EntityDouble final : public Scenes::AbstractEntity, public std::enable_shared_from_this< EntityDouble >
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("EntityDouble");

			EntityDouble (Scenes::Scene & scene, std::string name, uint32_t birthTime = 0) noexcept
				: AbstractEntity{scene, std::move(name), birthTime}
			{
			}

			using AbstractEntity::awaitComponentDispatch;
			using AbstractEntity::componentsMutex;
			using AbstractEntity::onContainerMove;

			void setPosition (const Vector3 & position, TransformSpace /*space*/) noexcept override { m_frame.setPosition(position); this->moved(); }
			void setXPosition (float value, TransformSpace space) noexcept override { this->setPosition({value, m_frame.position()[1], m_frame.position()[2]}, space); }
			void setYPosition (float value, TransformSpace space) noexcept override { this->setPosition({m_frame.position()[0], value, m_frame.position()[2]}, space); }
			void setZPosition (float value, TransformSpace space) noexcept override { this->setPosition({m_frame.position()[0], m_frame.position()[1], value}, space); }
			void move (const Vector3 & distance, TransformSpace space) noexcept override { this->setPosition(m_frame.position() + distance, space); }
			void moveX (float distance, TransformSpace space) noexcept override { this->move({distance, 0.0F, 0.0F}, space); }
			void moveY (float distance, TransformSpace space) noexcept override { this->move({0.0F, distance, 0.0F}, space); }
			void moveZ (float distance, TransformSpace space) noexcept override { this->move({0.0F, 0.0F, distance}, space); }
			void rotate (float /*radian*/, const Vector3 & /*axis*/, TransformSpace /*space*/) noexcept override { }
			void pitch (float /*radian*/, TransformSpace /*space*/) noexcept override { }
			void yaw (float /*radian*/, TransformSpace /*space*/) noexcept override { }
			void roll (float /*radian*/, TransformSpace /*space*/) noexcept override { }
			void setScalingFactor (const Vector3 & /*factor*/) noexcept override { }
			void scale (const Vector3 & /*factor*/, TransformSpace /*space*/) noexcept override { }
			void scale (float /*factor*/, TransformSpace /*space*/) noexcept override { }
			void scaleX (float /*factor*/, TransformSpace /*space*/) noexcept override { }
			void scaleY (float /*factor*/, TransformSpace /*space*/) noexcept override { }
			void scaleZ (float /*factor*/, TransformSpace /*space*/) noexcept override { }
			void lookAt (const Vector3 & /*target*/, bool /*flipped*/) noexcept override { }
			void setLocalCoordinates (const Frame & coordinates) noexcept override { m_frame = coordinates; this->moved(); }
			[[nodiscard]] Frame & localCoordinates () noexcept override { return m_frame; }
			[[nodiscard]] const Frame & localCoordinates () const noexcept override { return m_frame; }
			[[nodiscard]] Frame getWorldCoordinates () const noexcept override { return m_frame; }
			[[nodiscard]] bool isVisibleTo (const Graphics::Frustum & /*frustum*/) const noexcept override { return true; }

			[[nodiscard]] bool hasMovableAbility () const noexcept override { return false; }
			[[nodiscard]] Physics::MovableTrait * getMovableTrait () noexcept override { return nullptr; }
			[[nodiscard]] const Physics::MovableTrait * getMovableTrait () const noexcept override { return nullptr; }
			[[nodiscard]] bool isMoving () const noexcept override { return false; }
			[[nodiscard]] const Frame & getWorldCoordinatesStateForRendering (uint32_t /*slot*/) const noexcept override { return m_frame; }
			[[nodiscard]] bool isVisibleToStateForRendering (const Graphics::Frustum & /*frustum*/, uint32_t /*slot*/) const noexcept override { return true; }

			std::atomic_bool movesInItsLogic{false};
			std::atomic_int contentModifications{0};
			std::function< void (const std::string &) > journal{[] (const std::string &) { }};

		protected:

			void onPublishStateForRendering (uint32_t /*slot*/) noexcept override { }
			void onSuspend () noexcept override { journal("suspend entity"); }
			void onWakeup () noexcept override { journal("wakeup entity"); }
			bool onProcessLogics (Scenes::Scene & /*scene*/) noexcept override { return movesInItsLogic.load(); }

			void
			onContentModified () noexcept override
			{
				contentModifications.fetch_add(1);
				/* Owned by a shared pointer, as every entity. */
				this->notify(EntityContentModified, Base::Any{this->shared_from_this()});
			}

			bool onUnhandledNotification (const Base::ObservableTrait * /*observable*/, int32_t /*code*/, const Base::Any & /*data*/) noexcept override { return false; }

			void onLocationDataUpdate () noexcept override { }

		private:

			void moved () noexcept { this->onContainerMove(m_frame); }

			Frame m_frame;
	};

	/** @brief An observer that keeps every code it hears with its payload, in order. Any thread. */
	class NotificationJournal final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				const std::lock_guard< std::mutex > lock{m_mutex};
				m_entries.emplace_back(code, data);

				return true;
			}

			/** @brief The codes heard, without EntityContentModified (0) unless asked. */
			[[nodiscard]]
			std::vector< int32_t >
			codes (bool withContentModified = false) const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};
				std::vector< int32_t > codes;

				for ( const auto & [code, data] : m_entries )
				{
					if ( withContentModified || code != Scenes::AbstractEntity::EntityContentModified )
					{
						codes.push_back(code);
					}
				}

				return codes;
			}

			/** @brief The payload of the first notification of a code, or an empty one. */
			[[nodiscard]]
			Base::Any
			payloadOf (int32_t code) const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				for ( const auto & [entryCode, data] : m_entries )
				{
					if ( entryCode == code )
					{
						return data;
					}
				}

				return {};
			}

			void
			clear ()
			{
				const std::lock_guard< std::mutex > lock{m_mutex};
				m_entries.clear();
			}

		private:

			mutable std::mutex m_mutex;
			std::vector< std::pair< int32_t, Base::Any > > m_entries;
	};
}
