#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "EngineContext.hpp"

namespace Ovl::Scenes::AVConsole
{
	/** @brief What a device carries. Both only asks the console manager for both lists: no device is of that type. */
	enum class DeviceType : uint8_t
	{
		Video = 0,
		Audio = 1,
		Both = 2
	};

	/** @brief Which way a device may be linked: Output only receives, Input only feeds others. */
	enum class ConnexionType : uint8_t
	{
		Output = 0,
		Input = 1,
		Both = 2
	};

	/** @brief The answer of connect() and disconnect(). */
	enum class ConnexionResult : uint8_t
	{
		Success = 0,
		/** @brief The link already existed (connect) or did not exist (disconnect). */
		NoChange = 1,
		DeviceTypeMismatch = 2,
		/** @brief The peer is null or the device itself, or the directions forbid the link. */
		NotAllowed = 3
	};

	/**
	 * @brief A node of a scene's audio-video routing graph: cameras and lights feed render targets, microphones feed
	 * speakers. A link is a standing relation along which the source pushes its projection and coordinates.
	 * @note Always owned by a shared pointer. Each device's mutex guards its two link sets; an operation on two devices
	 * takes both mutexes at once (no deadlock when two threads link a pair both ways). No mutex is held while a
	 * callback runs, so callbacks may link or unlink again. Links are weak: a dead peer stays as a broken entry until
	 * the next disconnection that touches it.
	 */
	class AbstractVirtualDevice : public std::enable_shared_from_this< AbstractVirtualDevice >
	{
		public:

			AbstractVirtualDevice (const AbstractVirtualDevice & copy) = delete;
			AbstractVirtualDevice (AbstractVirtualDevice && other) = delete;
			AbstractVirtualDevice & operator= (const AbstractVirtualDevice & copy) = delete;
			AbstractVirtualDevice & operator= (AbstractVirtualDevice && other) = delete;
			virtual ~AbstractVirtualDevice () = default;

			/** @brief The kind of video role: 0 none, 1 view, 2 texture, 3 shadow map, 4 camera, 5 light. */
			[[nodiscard]]
			virtual uint8_t videoType () const noexcept { return 0; }

			/** @brief A source's projection: field of view in degrees (perspective) or near distance (orthographic), then the far distance. */
			virtual void updateVideoDeviceProperties (float /*fovOrNear*/, float /*distanceOrFar*/, bool /*isOrthographicProjection*/) noexcept { }

			/** @brief How near the closest object of a source is. */
			virtual void updateNearestObjectDistance (float /*distance*/) noexcept { }

			[[nodiscard]]
			virtual Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept = 0;

			/** @brief A source moves this device. */
			virtual void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept = 0;

			virtual void onInputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & /*inputDevice*/) noexcept { }

			virtual void onOutputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & /*outputDevice*/) noexcept { }

			virtual void onInputDeviceDisconnected (EngineContext & /*context*/, AbstractVirtualDevice & /*inputDevice*/) noexcept { }

			virtual void onOutputDeviceDisconnected (EngineContext & /*context*/, AbstractVirtualDevice & /*outputDevice*/) noexcept { }

			/** @brief The name given at construction, "_" and the object's address in hexadecimal: unique among live devices. */
			[[nodiscard]]
			const std::string & id () const noexcept { return m_id; }

			/** @brief The name given at construction: a scene refuses a second device of the same name. */
			[[nodiscard]]
			const std::string & deviceName () const noexcept { return m_deviceName; }

			[[nodiscard]]
			DeviceType deviceType () const noexcept { return m_deviceType; }

			[[nodiscard]]
			ConnexionType connexionType () const noexcept { return m_connexionType; }

			/**
			 * @brief Makes this device feed the output; with notify, the output is told first, then this device. Any thread.
			 * A source that is not owned by a shared pointer is a contract violation (abort).
			 */
			ConnexionResult connect (EngineContext & context, const std::shared_ptr< AbstractVirtualDevice > & outputDevice, bool notify = true) noexcept;

			/** @brief Removes the link from this device to the output; callbacks in the order of connect(). Any thread. */
			ConnexionResult disconnect (EngineContext & context, const std::shared_ptr< AbstractVirtualDevice > & outputDevice, bool notify = true) noexcept;

			/** @brief Removes every link of this device, both ways, and the broken entries; only the peers are told. */
			void disconnectFromAll (EngineContext & context, bool notify = true) noexcept;

			/** @brief Whether this device feeds the output (a live link to that very device). Any thread. */
			[[nodiscard]]
			bool isConnectedTo (const AbstractVirtualDevice & outputDevice) const noexcept;

			/** @brief Whether this device feeds any output (a link, live or broken). Any thread. */
			[[nodiscard]]
			bool feedsAnyOutput () const noexcept;

			/** @brief One line per outgoing route ("\t - id -> peer id"), or the line of an unconnected device. */
			[[nodiscard]]
			std::string getConnexionState () const;

		protected:

			AbstractVirtualDevice (const std::string & name, DeviceType deviceType, ConnexionType connexionType) noexcept;

			[[nodiscard]]
			std::string buildDeviceId (const std::string & name) const;

			/** @brief The live devices this one feeds, copied under its mutex (a source pushes its state into them without it). */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractVirtualDevice > > outputDevices () const;

		private:

			using DeviceSet = std::set< std::weak_ptr< AbstractVirtualDevice >, std::owner_less< std::weak_ptr< AbstractVirtualDevice > > >;

			std::string m_deviceName;
			std::string m_id;
			DeviceType m_deviceType;
			ConnexionType m_connexionType;
			DeviceSet m_inputs;
			DeviceSet m_outputs;
			mutable std::mutex m_access;
	};
}
